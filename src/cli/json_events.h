// The command line's events for scripts (--json): one JSON object a line on
// standard output, each with its "event" name and the time it happened.
// The names and fields are documented in --help and kept stable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace halv::cli {

// A JSON string literal of the text, quotes included. Control bytes, quotes
// and backslashes are escaped; valid UTF-8 passes through, and a byte that
// is not part of valid UTF-8 (device replies may hold any byte) is written
// as the character of the same number (\u0080 to \u00ff), so nothing is lost
// and the line stays valid JSON.
std::string JsonString(std::string_view text);

// One event, built field by field and written as one line.
class JsonEvent {
 public:
  explicit JsonEvent(std::string_view event);
  const std::string& Name() const { return name_; }
  JsonEvent& Text(std::string_view key, std::string_view value);
  JsonEvent& Number(std::string_view key, int64_t value);
  JsonEvent& Bool(std::string_view key, bool value);
  JsonEvent& Null(std::string_view key);
  // Writes the line and flushes, so that a reader sees each event at once.
  void WriteTo(FILE* out);
  // The whole object, without the line feed.
  std::string Line() const { return line_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string name_;
  std::string line_;
};

// The time of an event: UTC, ISO 8601 with milliseconds.
std::string EventTime();

}  // namespace halv::cli
