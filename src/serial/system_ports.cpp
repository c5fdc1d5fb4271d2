// The parts of the port list's sources that every system shares: reading a
// port's number from its name, and the facts of a "Ports" class device.
#include "serial/system_ports.h"

namespace halv {
namespace {

constexpr std::string_view kComPrefix = "COM";
constexpr size_t kMaxNumberDigits = 9;  // nine digits always fit

template <size_t N>
void AssignCut(FixedText<N>* out, std::string_view text) {
  out->Assign(text.substr(0, Utf8CutLength(text, N - 1)));
}

}  // namespace

int32_t ComPortNumber(std::string_view value) {
  if (value.size() <= kComPrefix.size() || value.substr(0, kComPrefix.size()) != kComPrefix)
    return -1;
  int32_t number = 0;
  size_t digits = 0;
  for (size_t i = kComPrefix.size(); i < value.size(); ++i, ++digits) {
    const char c = value[i];
    if (c < '0' || c > '9') break;
    if (digits == kMaxNumberDigits) return -1;
    number = number * 10 + (c - '0');
  }
  return digits > 0 ? number : -1;
}

bool SystemPortFromDevice(const PortDevice& device, SystemPort* port) {
  const int32_t number = ComPortNumber(device.port_name_value);
  if (number < 0) return false;
  port->port_name = device.port_name_value;
  port->port_number = number;
  AssignCut(&port->friendly_name, device.friendly_name);
  AssignCut(&port->instance_id, device.instance_id);
  return true;
}

int32_t TrailingPortNumber(std::string_view name) {
  size_t start = name.size();
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  const size_t digits = name.size() - start;
  if (digits == 0 || digits > 9) return -1;  // nine digits always fit
  int32_t number = 0;
  for (size_t i = start; i < name.size(); ++i) number = number * 10 + (name[i] - '0');
  return number;
}

size_t Utf8CutLength(std::string_view text, size_t max) {
  if (text.size() <= max) return text.size();
  size_t n = max;
  // Step back over continuation bytes to the lead byte of the cut sequence,
  // and drop that sequence too.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace halv
