/*
 * Builds the lines of --json. JsonString turns any byte sequence into a valid JSON string literal,
 * checking each non-ASCII run with Utf8Length. JsonEvent appends "key":value pairs to an object it
 * leaves open; only WriteTo or Line add the closing brace. Every event begins with its name and
 * EventTime's UTC timestamp, so fields are added after construction and before the event is
 * written.
 */
#include "cli/json_events.h"

#include <chrono>
#include <ctime>

namespace halv::cli {
namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when the byte there
// does not start one (overlong forms, surrogates and values above U+10FFFF
// are not valid).
size_t Utf8Length(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  size_t n = 0;
  uint32_t code = 0;
  // Lead bytes C0 and C1 are excluded here, since they could only encode overlong two-byte forms.
  // F4 is the highest lead byte that can reach U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    code = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    code = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    code = b & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // For example, E0 80 80 decodes to 0, which is below 0x800, so it is rejected as an overlong
  // form.
  if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF))) return 0;
  if (code >= 0xD800 && code <= 0xDFFF) return 0;
  return n;
}

// The calendar time of a moment, in UTC: each system's thread-safe form.
struct tm UtcTime(time_t seconds) {
  struct tm utc {};
#ifdef _WIN32
  // gmtime_s takes its arguments in the reverse order of gmtime_r.
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  return utc;
}

void AppendEscaped(std::string* out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  *out += "\\u00";
  *out += kHex[c >> 4];
  *out += kHex[c & 0x0F];
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            AppendEscaped(&out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // When a sequence is invalid, only its first byte is escaped. Scanning resumes at the next
    // byte, so any bytes that follow are checked again.
    const size_t n = Utf8Length(text, i);
    if (n == 0) {
      AppendEscaped(&out, c);
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  out += '"';
  return out;
}

JsonEvent::JsonEvent(std::string_view event) : name_(event) {
  line_ = "{\"event\":" + JsonString(event) + ",\"time\":" + JsonString(EventTime());
}

// The leading comma is always correct, because the constructor has already written the "event" and
// "time" fields.
void JsonEvent::Key(std::string_view key) {
  line_ += ',';
  line_ += JsonString(key);
  line_ += ':';
}

JsonEvent& JsonEvent::Text(std::string_view key, std::string_view value) {
  Key(key);
  line_ += JsonString(value);
  return *this;
}

JsonEvent& JsonEvent::Number(std::string_view key, int64_t value) {
  Key(key);
  line_ += std::to_string(value);
  return *this;
}

JsonEvent& JsonEvent::Bool(std::string_view key, bool value) {
  Key(key);
  line_ += value ? "true" : "false";
  return *this;
}

JsonEvent& JsonEvent::Null(std::string_view key) {
  Key(key);
  line_ += "null";
  return *this;
}

// The closing brace is written here and never stored in line_, so calling WriteTo again writes the
// same line.
void JsonEvent::WriteTo(FILE* out) {
  fputs(line_.c_str(), out);
  fputs("}\n", out);
  fflush(out);
}

std::string EventTime() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const time_t seconds = system_clock::to_time_t(now);
  // The milliseconds come from the same reading `now` as the seconds, so both parts of the
  // timestamp describe one moment.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const struct tm utc = UtcTime(seconds);
  char text[96];
  snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
           utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
  return text;
}

}  // namespace halv::cli
