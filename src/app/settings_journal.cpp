#include "app/settings_journal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_paths.h"

namespace halv {
namespace {

constexpr int kMostRunFiles = 9;
constexpr size_t kMostSerialInName = 32;

// A settings file is some hundred kilobytes at the most; a larger file in the
// folder is not one, and is not read into memory to find out.
constexpr std::uintmax_t kMostSettingsFileBytes = 16u << 20;

std::string WholeFile(const std::string& path, bool* ok) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMostSettingsFileBytes) {
    *ok = false;
    return std::string();
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  *ok = static_cast<bool>(in) || in.eof();
  return text.str();
}

// The value of the last line `key="value"`; false when there is none.
bool LastValue(const std::string& text, const char* key, std::string* value) {
  const std::string start = std::string(key) + "=\"";
  bool found = false;
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    const size_t from = at + start.size();
    const size_t end = text.find('"', from);
    if (end == std::string::npos) continue;
    value->assign(text, from, end - from);
    found = true;
  }
  return found;
}

// A value written into the journal: the journal never carries a quote or a
// control byte, which would end or split its line.
std::string Clean(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F || c == '"') ? '?' : c;
  }
  return out;
}

int32_t AppendLines(const std::string& path, const std::string& lines) {
  FILE* file = fopen(path.c_str(), "ab");
  if (file == nullptr) return errno != 0 ? -errno : -EIO;
  int32_t result = 1;
  if (fwrite(lines.data(), 1, lines.size(), file) != lines.size() || fflush(file) != 0 ||
      SyncToDisk(file) != 0) {
    result = errno != 0 ? -errno : -EIO;
  }
  if (fclose(file) != 0 && result == 1) result = errno != 0 ? -errno : -EIO;
  return result;
}

std::string Stamp(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  localtime_r(&t, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

// What may stand in a file name of a serial number: letters, digits, '-' and
// '_'; anything else becomes '_'.
std::string FileNamePart(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, kMostSerialInName)) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       c == '-' || c == '_';
    out += plain ? c : '_';
  }
  return out.empty() ? "no-serial-number" : out;
}

std::string RunFileName(const std::string& folder, const std::string& device, int n) {
  if (n == 1) return SettingsFilePath(folder, device);
  return PathInFolder(folder, device + ".settings-" + std::to_string(n) + ".txt");
}

}  // namespace

bool ReadJournal(const std::string& path, JournalRecord* record) {
  *record = JournalRecord{};
  record->path = path;
  bool ok = false;
  const std::string text = WholeFile(path, &ok);
  if (!ok) return false;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) record->written = static_cast<int64_t>(info.st_mtime);
  std::string kind;
  std::string stage;
  std::string firmware;
  if (!LastValue(text, kJournalKindKey, &kind) || !LastValue(text, kJournalStageKey, &stage)) {
    return true;  // no journal: a file of an earlier build
  }
  record->has_journal = true;
  record->kind = atoi(kind.c_str());
  LastValue(text, kJournalSerialKey, &record->serial);
  if (LastValue(text, kJournalFirmwareKey, &firmware)) {
    record->firmware = static_cast<uint32_t>(strtoul(firmware.c_str(), nullptr, 10));
  }
  record->stage = stage == kStageProgramming ? JournalStage::kProgramming
                  : stage == kStageCaptured  ? JournalStage::kCaptured
                                             : JournalStage::kNone;
  return true;
}

int32_t AppendJournal(const std::string& path, int kind, const std::string& serial,
                      uint32_t firmware) {
  std::string lines;
  lines += std::string(kJournalKindKey) + "=\"" + std::to_string(kind) + "\"\r\n";
  lines += std::string(kJournalSerialKey) + "=\"" + Clean(serial) + "\"\r\n";
  lines += std::string(kJournalFirmwareKey) + "=\"" + std::to_string(firmware) + "\"\r\n";
  lines += std::string(kJournalStageKey) + "=\"" + kStageCaptured + "\"\r\n";
  return AppendLines(path, lines);
}

int32_t MarkProgrammingStarted(const std::string& path) {
  return AppendLines(path, std::string(kJournalStageKey) + "=\"" + kStageProgramming + "\"\r\n");
}

bool BlankSerialNumber(const std::string& serial) {
  return std::all_of(serial.begin(), serial.end(), [](char c) {
    return c == '0' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
  });
}

Whose JudgeInstrument(const JournalRecord& kept, int kind, const std::string& serial_now,
                      uint32_t firmware_now, uint32_t image_version) {
  if (kept.kind != kind) return Whose::kOther;
  if (!BlankSerialNumber(serial_now)) {
    return serial_now == kept.serial ? Whose::kSame : Whose::kOther;
  }
  // Nothing to tell it by but its firmware. The unfinished update erased the
  // firmware the file was captured from: an instrument that still runs that
  // version (and not the one this run brings) was never erased, and is
  // another one that simply has no serial number.
  if (firmware_now == kept.firmware && firmware_now != image_version) return Whose::kOther;
  return Whose::kLostSettings;
}

std::string WhoseFileName(const std::string& folder, const std::string& device,
                          const std::string& kind_name, const std::string& serial,
                          int64_t written) {
  return PathInFolder(folder, device + ".settings." + FileNamePart(kind_name) + "." +
                                  FileNamePart(serial) + "." + Stamp(written) + ".txt");
}

std::vector<std::string> SettingsFilesOf(const std::string& folder, const std::string& device) {
  std::vector<std::string> files;
  const std::string prefix = device + ".settings";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".txt") != 0 || !entry.is_regular_file(error)) {
      continue;
    }
    files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

SettingsJournal::~SettingsJournal() {
  Release();
}

void SettingsJournal::Let(Held* held) {
  CloseLockedFile(held->fd);  // closing drops the lock
  held->fd = -1;
  held->path.clear();
}

void SettingsJournal::Release() {
  Let(&own_);
  for (Held& h : held_) Let(&h);
  held_.clear();
  unfinished_.clear();
}

bool SettingsJournal::TakeHeld(const std::string& path, Held* held) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->path != path) continue;
    *held = *it;
    held_.erase(it);
    return true;
  }
  return false;
}

bool SettingsJournal::Hold(const std::string& path, bool create, Held* held) {
  if (TakeHeld(path, held)) return true;
  const int fd = OpenLockedFile(path, create);
  if (fd < 0) return false;  // missing, or another run holds it
  held->path = path;
  held->fd = fd;
  return true;
}

void SettingsJournal::FindUnfinished(const std::string& folder, const std::string& device, int kind,
                                     bool any_stage) {
  for (const std::string& path : SettingsFilesOf(folder, device)) {
    if (path == own_.path) continue;
    Held held;
    if (!Hold(path, false, &held)) continue;
    JournalRecord record;
    const bool read = ReadJournal(path, &record);
    const bool wanted = any_stage ? record.has_journal : record.Unfinished();
    if (read && wanted && record.kind == kind) {
      unfinished_.push_back(record);
      held_.push_back(held);
    } else {
      Let(&held);
    }
  }
  std::stable_sort(
      unfinished_.begin(), unfinished_.end(),
      [](const JournalRecord& a, const JournalRecord& b) { return a.written > b.written; });
}

bool SettingsJournal::HoldChosen(const std::string& path, JournalRecord* record) {
  Held held;
  if (!Hold(path, false, &held)) return false;
  if (!ReadJournal(path, record)) {
    Let(&held);
    return false;
  }
  held_.push_back(held);
  return true;
}

bool SettingsJournal::Adopt(const std::string& path) {
  Held held;
  if (!TakeHeld(path, &held) && !Hold(path, false, &held)) return false;
  RemoveOwn();  // a capture this run made and will not use
  own_ = held;
  return true;
}

std::string SettingsJournal::OpenOwn(const std::string& folder, const std::string& device) {
  for (int n = 1; n <= kMostRunFiles; ++n) {
    const std::string path = RunFileName(folder, device, n);
    Held held;
    const bool was_held = TakeHeld(path, &held);
    if (!was_held) {
      if (Hold(path, true, &held)) {
        Let(&own_);
        own_ = held;
        return path;
      }
      if (errno != EEXIST || !Hold(path, false, &held)) continue;  // another run's file
    }
    JournalRecord record;
    ReadJournal(path, &record);
    if (record.Unfinished()) {
      // Settings still to be written back: never replaced.
      if (was_held) {
        held_.push_back(held);
      } else {
        Let(&held);
      }
      continue;
    }
    struct stat info {};
    const bool empty = stat(path.c_str(), &info) == 0 && info.st_size == 0;
    if (!record.has_journal && !empty) {
      // A file of an earlier build: kept under a time-stamped name.
      const bool kept = !KeepEarlierSettingsFile(path).empty();
      Let(&held);
      if (kept && Hold(path, true, &held)) {
        Let(&own_);
        own_ = held;
        return path;
      }
      continue;
    }
    // A run that failed before programming (its instrument still holds the
    // settings) or that captured nothing: the file may simply be replaced.
    Let(&own_);
    own_ = held;
    return path;
  }
  return std::string();
}

std::string SettingsJournal::KeepAsWhose(const JournalRecord& record, const std::string& folder,
                                         const std::string& device, const std::string& kind_name) {
  Held held;
  if (!TakeHeld(record.path, &held)) return std::string();
  std::string name = WhoseFileName(folder, device, kind_name, record.serial, record.written);
  const std::string stem = name.substr(0, name.size() - 4);
  if (record.path.compare(0, stem.size(), stem) == 0) {
    held_.push_back(held);  // it says whose it is already
    return record.path;
  }
  for (int n = 2; std::filesystem::exists(name) && n < 100; ++n) {
    name = stem + "-" + std::to_string(n) + ".txt";
  }
  const bool renamed = rename(record.path.c_str(), name.c_str()) == 0;
  held.path = renamed ? name : record.path;
  held_.push_back(held);
  return renamed ? name : std::string();
}

bool SettingsJournal::RemoveOwn() {
  if (own_.fd < 0) return false;
  const bool ours = IsSameFile(own_.fd, own_.path);
  const bool removed = ours && remove(own_.path.c_str()) == 0;
  Let(&own_);
  return removed;
}

}  // namespace halv
