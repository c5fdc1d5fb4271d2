/*
 * Reads the flat JSON event lines a run writes, folds them into one PortRow per port, and turns
 * those rows into a fixed-column live table and an end-of-run summary. ReadEvent turns a line into
 * a key-to-text map, ApplyEvent moves a row on from that map, and TableLines and SummaryText only
 * read the rows. Fit pads or cuts every cell so the columns line up. PortLogPath and
 * ExitStatusMeaning are helpers used by the several-ports runner.
 */
#include "cli/port_table.h"

#include <cstdio>
#include <cstdlib>

#include "cli/exit_status.h"
#include "cli/several_ports.h"

namespace halv::cli {
namespace {

void SkipBlanks(const std::string& s, size_t* i) {
  while (*i < s.size() && (s[*i] == ' ' || s[*i] == '\t')) ++*i;
}

// Encodes a code point of at most 16 bits as one to three UTF-8 bytes; for example 0xE9 becomes
// 0xC3 0xA9.
void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A JSON string at s[*i] (the opening quote), unescaped.
bool ReadString(const std::string& s, size_t* i, std::string* out) {
  // On success *i ends just past the closing quote; false when the closing quote never comes or an
  // escape is cut short.
  if (*i >= s.size() || s[*i] != '"') return false;
  out->clear();
  for (++*i; *i < s.size(); ++*i) {
    const char c = s[*i];
    if (c == '"') {
      ++*i;
      return true;
    }
    if (c != '\\') {
      *out += c;
      continue;
    }
    // A backslash as the last character leaves the string unterminated.
    if (++*i >= s.size()) return false;
    switch (s[*i]) {
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      case 't':
        *out += '\t';
        break;
      case 'b':
        *out += '\b';
        break;
      case 'f':
        *out += '\f';
        break;
      case 'u': {
        if (*i + 4 >= s.size()) return false;
        char* end = nullptr;
        const std::string hex = s.substr(*i + 1, 4);
        const unsigned long code = strtoul(hex.c_str(), &end, 16);
        if (end != hex.c_str() + 4) return false;
        AppendUtf8(static_cast<uint32_t>(code), out);
        *i += 4;
        break;
      }
      default:
        *out += s[*i];  // \" \\ \/
    }
  }
  return false;
}

// A number, true, false or null: the characters up to the next , or }.
bool ReadBare(const std::string& s, size_t* i, std::string* out, bool* null) {
  // Stops at a comma, closing brace or space, so "12 ," reads "12"; an empty value, as in "a":,
  // fails.
  const size_t start = *i;
  while (*i < s.size() && s[*i] != ',' && s[*i] != '}' && s[*i] != ' ') ++*i;
  *out = s.substr(start, *i - start);
  *null = *out == "null";
  return !out->empty();
}

// Pads with spaces to exactly width, or cuts: Fit("ab", 4) is "ab  ", Fit("abcdefgh", 6) is
// "abc...", and widths of 3 or less get no ellipsis.
std::string Fit(const std::string& text, size_t width) {
  if (text.size() <= width) return text + std::string(width - text.size(), ' ');
  if (width <= 3) return text.substr(0, width);
  return text.substr(0, width - 3) + "...";
}

// Absent keys read as empty text, so a missing number becomes 0 through atoi.
std::string Field(const EventFields& e, const char* key) {
  const auto it = e.find(key);
  return it == e.end() ? std::string() : it->second;
}

}  // namespace

bool ReadEvent(const std::string& line, EventFields* fields) {
  // Cleared first, but a false return can still leave the fields read before the error.
  fields->clear();
  size_t i = 0;
  SkipBlanks(line, &i);
  if (i >= line.size() || line[i] != '{') return false;
  ++i;
  for (;;) {
    SkipBlanks(line, &i);
    std::string key;
    if (!ReadString(line, &i, &key)) return false;
    SkipBlanks(line, &i);
    if (i >= line.size() || line[i] != ':') return false;
    ++i;
    SkipBlanks(line, &i);
    std::string value;
    bool null = false;
    if (i < line.size() && line[i] == '"') {
      if (!ReadString(line, &i, &value)) return false;
    } else if (!ReadBare(line, &i, &value, &null)) {
      return false;
    }
    // A null field is left out of the map; a repeated key keeps its last non-null value.
    if (!null) (*fields)[key] = value;
    SkipBlanks(line, &i);
    if (i < line.size() && line[i] == ',') {
      ++i;
      continue;
    }
    // Anything after a value other than a comma or the closing brace makes the read false; text
    // after the brace is not checked.
    return i < line.size() && line[i] == '}';
  }
}

// Unknown events, and messages of any kind other than error, leave the row unchanged.
void ApplyEvent(const EventFields& e, PortRow* row) {
  const std::string event = Field(e, "event");
  if (event == "step") {
    row->step = Field(e, "text");
  } else if (event == "progress") {
    row->percent = atoi(Field(e, "percent").c_str());
  } else if (event == "device") {
    row->device = Field(e, "name") + " " + Field(e, "version");
    // The serial from an earlier event is kept when this one has none.
    if (e.count("serial_number") != 0) row->serial = Field(e, "serial_number");
  } else if (event == "message" && Field(e, "kind") == "error") {
    row->step = Field(e, "caption");
  } else if (event == "result") {
    row->finished = true;
    row->status = atoi(Field(e, "status").c_str());
    row->seconds = atoll(Field(e, "seconds").c_str());
    row->settings_file = Field(e, "settings_file");
    // Only a successful result forces 100%; a failed run keeps the percent it reached.
    if (row->status == kExitSuccess) row->percent = 100;
  }
}

// The port column grows to the longest port, at least 4; the other columns are fixed and the four
// separating spaces count too. With width 79 and 12-character ports, fixed is 12+14+12+5+4 = 47
// and the step gets 32 columns; it never gets fewer than 10, even when that makes the line wider
// than width.
std::vector<std::string> TableLines(const std::vector<PortRow>& rows, size_t width) {
  size_t port_width = 4;
  for (const PortRow& r : rows) port_width = std::max(port_width, r.port.size());
  constexpr size_t kDevice = 14;
  constexpr size_t kSerial = 12;
  constexpr size_t kPercent = 5;
  const size_t fixed = port_width + kDevice + kSerial + kPercent + 4;
  const size_t step_width = width > fixed + 10 ? width - fixed : 10;
  std::vector<std::string> lines;
  lines.push_back(Fit("PORT", port_width) + " " + Fit("DEVICE", kDevice) + " " +
                  Fit("SERIAL", kSerial) + " " + Fit("STEP", step_width) + " " + "    %");
  for (const PortRow& r : rows) {
    char percent[8];
    // Five columns, matching the "    %" heading: 42 prints as "  42%".
    snprintf(percent, sizeof percent, "%4d%%", r.percent);
    std::string step = r.step;
    // A finished row shows its outcome instead of its last step.
    if (r.finished) {
      step =
          r.status == kExitSuccess ? "done" : "failed: " + std::string(ExitStatusMeaning(r.status));
    }
    lines.push_back(Fit(r.port, port_width) + " " + Fit(r.device, kDevice) + " " +
                    Fit(r.serial, kSerial) + " " + Fit(step, step_width) + " " + percent);
  }
  return lines;
}

std::string SummaryText(const std::vector<PortRow>& rows) {
  size_t port_width = 4;
  for (const PortRow& r : rows) port_width = std::max(port_width, r.port.size());
  // The 12 matches the serial column of the live table.
  std::string text = Fit("PORT", port_width) + " " + Fit("SERIAL", 12) + " RESULT\n";
  size_t failed = 0;
  for (const PortRow& r : rows) {
    std::string result;
    // A row still at status -1, a run that never finished or ended by a signal, counts as failed.
    if (r.status == kExitSuccess) {
      result = "updated in " + std::to_string(r.seconds) + " s";
    } else {
      ++failed;
      result = "failed (exit status " + std::to_string(r.status) + ": " +
               ExitStatusMeaning(r.status) + ") after " + std::to_string(r.seconds) + " s";
    }
    text += Fit(r.port, port_width) + " " + Fit(r.serial.empty() ? "-" : r.serial, 12) + " " +
            result + "\n";
    if (!r.settings_file.empty()) {
      // Indented by the port width plus 14, one space, the 12-column serial and one more space, so
      // the note starts under RESULT.
      text += std::string(port_width + 14, ' ') + "settings kept in " + r.settings_file + "\n";
    }
  }
  text +=
      std::to_string(rows.size() - failed) + " of " + std::to_string(rows.size()) + " updated.\n";
  return text;
}

// Characters other than letters, digits, '-' and '.' become '_', except leading ones, which are
// dropped: "/dev/ttyUSB0" gives "dev_ttyUSB0", and a port with no plain character at all gives
// "port".
std::string PortLogPath(const std::string& log, const std::string& port) {
  std::string tag;
  for (char c : port) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.';
    if (plain || !tag.empty()) tag += plain ? c : '_';
  }
  if (tag.empty()) tag = "port";
  // Before the extension of the file's name, when it has one.
  const size_t slash = log.rfind('/');
  const size_t dot = log.rfind('.');
  // The dot must lie in the last path part and not be its first character, so "logs/u.txt" becomes
  // "logs/u.dev_ttyUSB0.txt" while "logs/.u" and "logs.d/u" get the tag appended at the end.
  if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1)) {
    return log.substr(0, dot) + "." + tag + log.substr(dot);
  }
  return log + "." + tag;
}

const char* ExitStatusMeaning(int status) {
  switch (status) {
    case kExitSuccess:
      return "success";
    case kExitBadArguments:
      return "bad arguments";
    case kExitConnection:
      return "connection failed";
    case kExitWrongDevice:
      return "wrong device or version";
    case kExitBattery:
      return "battery too low";
    case kExitCancelled:
      return "cancelled";
    case kExitLoader:
      return "firmware loader failed";
    case kExitFlash:
      return "erasing or programming failed";
    case kExitFirmwareCheck:
      return "new firmware failed its check";
    case kExitDataErase:
      return "data not erased";
    case kExitSettings:
      return "settings not saved or restored";
    case kExitFirmwareFile:
      return "firmware file";
    // Also reached for -1, the status of a run that ended by a signal.
    default:
      return "the run ended abnormally";
  }
}

}  // namespace halv::cli
