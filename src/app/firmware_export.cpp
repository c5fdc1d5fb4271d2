/*
 * Turns the host's image text from the updater's in-memory form into standard TI-Text and writes
 * it to a file. StandardTIText reads the image one segment at a time: an '@' with five hex digits,
 * then four-digit words. It puts each word low byte first and writes address lines and rows of
 * bytes. The vector table then goes in as its own segment at FFE0, followed by "q". ExportTIText
 * runs that conversion, writes the result to the file, then logs and returns each outcome.
 */
#include "app/firmware_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace halv {
namespace {

constexpr const char* kHostTag = "HalvBSL Host";
constexpr uint32_t kVectorAddress = 0xFFE0;
constexpr size_t kBytesPerLine = 16;
constexpr int32_t kNotInMemoryForm = -100;

// Returns -1 for anything that is not a hex digit in either case, including the closing NUL; the
// parsers use this to catch text that is cut short.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Appends the bytes of one segment, 16 a line.
void AppendBytes(const std::string& bytes, std::string* text) {
  static const char kHex[] = "0123456789ABCDEF";
  // A byte ends its row with a newline when it is the 16th of its row or the last of the segment,
  // and with a blank otherwise. So 20 bytes make a row of 16 and a row of 4, and an empty segment
  // adds nothing.
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    *text += kHex[b >> 4];
    *text += kHex[b & 0x0F];
    *text += (i % kBytesPerLine == kBytesPerLine - 1 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
}

void AppendAddress(uint32_t address, std::string* text) {
  char line[16];
  // %04X pads to four digits but prints more when the address needs them, so 0x10000 becomes
  // "@10000".
  snprintf(line, sizeof line, "@%04X\n", address);
  *text += line;
}

}  // namespace

bool StandardTIText(const char* image_text, const uint32_t (&vectors)[kVectorCount],
                    std::string* text, std::string* error) {
  text->clear();
  const char* p = image_text != nullptr ? image_text : "";
  if (*p != '@') {
    *error = "the image text does not start with an address";
    return false;
  }
  while (*p == '@') {
    uint32_t address = 0;
    // Exactly five digits follow the '@': "@0FFE0" gives the address 0xFFE0.
    for (int i = 1; i <= 5; ++i) {
      const int v = HexValue(p[i]);
      if (v < 0) {
        *error = "an address of the image text is not five hexadecimal digits";
        return false;
      }
      address = address * 16 + static_cast<uint32_t>(v);
    }
    // Steps over the '@' and its five digits; the words follow with no separator.
    p += 6;
    // Each word's four digits are its high byte, then its low byte; memory
    // holds the low byte first.
    std::string bytes;
    // Each pass takes four characters. A segment with no words still gets its address line, with
    // no byte row after it.
    for (; *p != '\0' && *p != '@'; p += 4) {
      int digit[4];
      for (int i = 0; i < 4; ++i) {
        digit[i] = p[i] == '\0' || p[i] == '@' ? -1 : HexValue(p[i]);
        if (digit[i] < 0) {
          *error = "a word of the image text is cut short or not hexadecimal";
          return false;
        }
      }
      // The word "1234" becomes the byte 0x34 and then 0x12.
      bytes += static_cast<char>(digit[2] * 16 + digit[3]);
      bytes += static_cast<char>(digit[0] * 16 + digit[1]);
    }
    AppendAddress(address, text);
    AppendBytes(bytes, text);
  }
  if (*p != '\0') {
    *error = "the image text holds something after its segments";
    return false;
  }
  std::string vector_bytes;
  // Only the low 16 bits of each vector are written, low byte first, in the same order as the
  // image words.
  for (uint32_t word : vectors) {
    vector_bytes += static_cast<char>(word & 0xFF);
    vector_bytes += static_cast<char>((word >> 8) & 0xFF);
  }
  AppendAddress(kVectorAddress, text);
  AppendBytes(vector_bytes, text);
  *text += "q\n";
  return true;
}

int32_t ExportTIText(const HostBSL& host, const std::string& path, DiagLog* log) {
  std::string text;
  std::string error;
  // The image is converted before the file is opened, so a refused image creates no file at path.
  if (!StandardTIText(host.image_text, host.vectors, &text, &error)) {
    LogMessage(log, kLogError, kHostTag, "Export of %s refused: %s", host.image_name.c_str(),
               error.c_str());
    return kNotInMemoryForm;
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    const int e = errno;
    LogMessage(log, kLogError, kHostTag, "Export to %s failed: %s (%d)", path.c_str(), strerror(e),
               -e);
    return -e;
  }
  const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  // errno is saved right after fwrite because fclose can change it. The close's errno is used only
  // when the write itself succeeded, and -EIO is returned when neither call set errno.
  const int write_error = errno;
  const bool closed = fclose(file) == 0;
  if (!written || !closed) {
    const int e = !written ? write_error : errno;
    LogMessage(log, kLogError, kHostTag, "Export to %s failed while writing: %s (%d)", path.c_str(),
               strerror(e), -e);
    return e != 0 ? -e : -EIO;
  }
  LogMessage(log, kLogNote, kHostTag, "Exported %s to %s as TI-Text", host.image_name.c_str(),
             path.c_str());
  return 1;
}

}  // namespace halv
