/*
 * Checks the diagnostic log through its C-style calls. CreateDiagLog fills a DiagLog with a file
 * name, a level and an erase choice. LogMessage then appends a stamped, tagged line ending in CRLF
 * and returns the bytes written, or 0 when the line is filtered out or the file cannot be opened.
 * LogKeepLast, and LogMessage once max_size is passed, cut the file back to its last whole lines.
 * The cut goes through a ".temp" file that is renamed over the log, and FolderWatch checks that
 * rename with Linux inotify.
 */
#include "log/diag_log.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace halv {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// "k" lines of exactly `width` bytes each, "\r\n" included.
std::string Lines(int k, int width) {
  // Each line is its index and a colon padded with 'x' to width-2 bytes, then CRLF; Lines(2, 10)
  // gives "0:xxxxxx\r\n1:xxxxxx\r\n".
  std::string text;
  for (int i = 0; i < k; ++i) {
    std::string line = std::to_string(i) + ":";
    line.resize(static_cast<size_t>(width) - 2, 'x');
    text += line + "\r\n";
  }
  return text;
}

TEST(DiagLog, LineHasStampTagMessageAndCrLf) {
  TempDir dir;
  DiagLog log;
  CreateDiagLog(&log, dir.File("run.txt").c_str(), kLogProgress, true);
  // "%s" takes "closed comm", so the line reads "<stamp> - COM3: DSClose closed comm port\r\n".
  // Because the erase flag cleared the file, the returned count equals the file's size.
  const int32_t n = LogMessage(&log, kLogProgress, "COM3", "DSClose %s port", "closed comm");
  const std::string text = ReadWholeFile(log.file_name);
  EXPECT_EQ(n, static_cast<int32_t>(text.size()));
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(
          R"(\d{1,2} [A-Z][a-z]{2} \d{4} \d{1,2}:\d\d:\d\d - COM3: DSClose closed comm port\r\n)")))
      << text;
}

TEST(DiagLog, StampFormat) {
  // tm_mon counts from zero, so 11 prints as Dec and 0 as Jan. Day and hour have no leading zero,
  // minutes and seconds always have two digits, and hour 23 shows the 24-hour clock.
  struct tm t {};
  t.tm_mday = 7;
  t.tm_mon = 11;
  t.tm_year = 2026 - 1900;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  EXPECT_EQ(FormatLogStamp(t), "7 Dec 2026 9:05:03");
  t.tm_mon = 0;
  t.tm_hour = 23;
  EXPECT_EQ(FormatLogStamp(t), "7 Jan 2026 23:05:03");
}

TEST(DiagLog, LevelsFilterMessages) {
  TempDir dir;
  DiagLog log;
  CreateDiagLog(&log, dir.File("run.txt").c_str(), kLogProgress, true);
  // A detail message is dropped at progress level and returns 0; a progress message is written.
  EXPECT_EQ(LogMessage(&log, kLogDetail, "t", "byte detail"), 0);
  EXPECT_GT(LogMessage(&log, kLogProgress, "t", "progress"), 0);

  // At kLogOff even errors are dropped, and the file is never created.
  CreateDiagLog(&log, dir.File("off.txt").c_str(), kLogOff, true);
  EXPECT_EQ(LogMessage(&log, kLogError, "t", "error"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("off.txt")));

  EXPECT_EQ(LogMessage(nullptr, kLogError, "t", "nowhere"), 0);
}

TEST(DiagLog, OnlyKnownLevelsAreTaken) {
  TempDir dir;
  DiagLog log;
  // An unknown level at creation falls back to kLogError. SetLogLevel rejects it and leaves the
  // current level unchanged.
  CreateDiagLog(&log, dir.File("a.txt").c_str(), 20, false);
  EXPECT_EQ(log.level, kLogError);
  EXPECT_TRUE(SetLogLevel(&log, kLogDetail));
  EXPECT_FALSE(SetLogLevel(&log, 20));
  EXPECT_EQ(log.level, kLogDetail);
  for (uint32_t level : {0u, 1u, 10u, 30u, 40u}) EXPECT_TRUE(SetLogLevel(&log, level));
}

// A null name logs to error.txt in the working folder, so the test moves into the temp folder for
// the duration.
TEST(DiagLog, NullNameWritesErrorTxtInWorkingFolder) {
  TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  DiagLog log;
  CreateDiagLog(&log, nullptr, kLogError, false);
  LogMessage(&log, kLogError, "t", "x");
  EXPECT_TRUE(std::filesystem::exists(dir.File("error.txt")));
  // Restoring the folder keeps later tests from running inside a folder that TempDir removes.
  std::filesystem::current_path(previous);
}

// Without the erase flag the old file is kept; with it, the file is deleted at creation, before
// anything is logged.
TEST(DiagLog, EraseFlagDeletesOldFile) {
  TempDir dir;
  WriteWholeFile(dir.File("run.txt"), "old line\r\n");
  DiagLog log;
  CreateDiagLog(&log, dir.File("run.txt").c_str(), kLogError, false);
  EXPECT_TRUE(std::filesystem::exists(log.file_name));
  CreateDiagLog(&log, dir.File("run.txt").c_str(), kLogError, true);
  EXPECT_FALSE(std::filesystem::exists(log.file_name));
}

// A folder that does not exist makes the line vanish with a 0 return, and LogSize reports a
// negative value.
TEST(DiagLog, UnopenableFileLosesLineSilently) {
  TempDir dir;
  DiagLog log;
  CreateDiagLog(&log, dir.File("no/such/folder/run.txt").c_str(), kLogError, false);
  EXPECT_EQ(LogMessage(&log, kLogError, "t", "lost"), 0);
  EXPECT_LT(LogSize(&log), 0);
}

// A 5000-byte tag and two 100000-byte arguments come out uncut, and the returned count still
// equals the file size.
TEST(DiagLog, HugeMessagesAndArgumentsAreWrittenWhole) {
  TempDir dir;
  DiagLog log;
  CreateDiagLog(&log, dir.File("run.txt").c_str(), kLogError, true);
  const std::string big(100000, 'a');
  const std::string tag(5000, 'T');
  const int32_t n = LogMessage(&log, kLogError, tag.c_str(), "<%s|%s>", big.c_str(), big.c_str());
  const std::string text = ReadWholeFile(log.file_name);
  EXPECT_EQ(n, static_cast<int32_t>(text.size()));
  EXPECT_NE(text.find("<" + big + "|" + big + ">\r\n"), std::string::npos);
  EXPECT_NE(text.find(" - " + tag + ": "), std::string::npos);
}

TEST(DiagLog, KeepLastLeavesShortFileAlone) {
  TempDir dir;
  DiagLog log;
  CreateDiagLog(&log, dir.File("run.txt").c_str(), kLogError, false);
  const std::string text = Lines(100, 100);  // 10000 bytes
  WriteWholeFile(log.file_name, text);
  // 10000 bytes is under the 32768 asked for, so the file is left as it is and the call still
  // reports success.
  EXPECT_TRUE(LogKeepLast(&log, 32768));
  EXPECT_EQ(ReadWholeFile(log.file_name), text);
  EXPECT_EQ(LogSize(&log), 10000);
}

TEST(DiagLog, KeepLastKeepsWholeLinesWithinCount) {
  TempDir dir;
  DiagLog log;
  CreateDiagLog(&log, dir.File("run.txt").c_str(), kLogError, false);
  const std::string text = Lines(1000, 100);  // 100000 bytes
  WriteWholeFile(log.file_name, text);
  EXPECT_TRUE(LogKeepLast(&log, 32768));
  const std::string kept = ReadWholeFile(log.file_name);
  EXPECT_LE(kept.size(), 32768u);
  EXPECT_EQ(kept, text.substr(text.size() - kept.size()));
  EXPECT_EQ(kept.substr(0, 4), "673:");  // begins with a whole line
  // The temp file used for the cut must not be left behind.
  EXPECT_FALSE(std::filesystem::exists(log.file_name + ".temp"));
}

TEST(DiagLog, KeepLastOnMissingFileFails) {
  TempDir dir;
  DiagLog log;
  CreateDiagLog(&log, dir.File("absent.txt").c_str(), kLogError, false);
  EXPECT_FALSE(LogKeepLast(&log, 100));
}

// 29 lines of 100 bytes make 2900, so the new line pushes the file past max_size=3000, and the cut
// keeps roughly the last third.
TEST(DiagLog, MaximumSizeCutsBackToLastThird) {
  TempDir dir;
  DiagLog log;
  CreateDiagLog(&log, dir.File("run.txt").c_str(), kLogError, true);
  log.max_size = 3000;
  // 29 lines of 100 bytes; the logged line brings the file past 3000 bytes.
  const std::string before = Lines(29, 100);
  WriteWholeFile(log.file_name, before);
  const int32_t n = LogMessage(&log, kLogError, "t", "%s", std::string(120, 'z').c_str());
  const std::string kept = ReadWholeFile(log.file_name);
  ASSERT_GE(kept.size(), static_cast<size_t>(n));
  // Rebuilds the uncut file: the earlier lines plus the new line, which is the last n bytes of
  // what was kept.
  const std::string whole = before + kept.substr(kept.size() - static_cast<size_t>(n));
  ASSERT_GT(whole.size(), 3000u);
  // The lines after the first line end within the last 990 bytes.
  const size_t cut = whole.find('\n', whole.size() - 990) + 1;
  EXPECT_EQ(kept, whole.substr(cut));
  EXPECT_LE(kept.size(), 990u);
}

// A .temp file left by an interrupted cut must not be appended to; the cut output must not contain
// its text.
TEST(DiagLog, StaleTempFileIsNotGluedIntoTheLog) {
  TempDir dir;
  DiagLog log;
  CreateDiagLog(&log, dir.File("run.txt").c_str(), kLogError, false);
  WriteWholeFile(log.file_name + ".temp", "left by an interrupted cut\r\n");
  WriteWholeFile(log.file_name, Lines(1000, 100));
  EXPECT_TRUE(LogKeepLast(&log, 1000));
  EXPECT_EQ(ReadWholeFile(log.file_name).find("interrupted"), std::string::npos);
}

// The names of the files deleted in, and moved into, a folder, as the
// system reports them after the fact.
struct FolderEvents {
  std::vector<std::string> deleted;
  std::vector<std::string> moved_in;
};

// Watches one folder for deletions and for files moved into it. Take drains the events that are
// queued at the time of the call.
class FolderWatch {
 public:
  // IN_NONBLOCK makes read fail once the queue is empty, which ends Take's loop instead of
  // blocking.
  explicit FolderWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_DELETE | IN_MOVED_TO), 0);
  }
  ~FolderWatch() { close(fd_); }
  FolderEvents Take() const {
    FolderEvents events;
    // The buffer is aligned for inotify_event; each record is the header followed by len name
    // bytes.
    alignas(inotify_event) char buffer[16384];
    ssize_t n;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        const std::string name = e->len > 0 ? e->name : "";
        if ((e->mask & IN_DELETE) != 0) events.deleted.push_back(name);
        if ((e->mask & IN_MOVED_TO) != 0) events.moved_in.push_back(name);
        // The next record starts after this header and its name bytes.
        p += sizeof(inotify_event) + e->len;
      }
    }
    return events;
  }

 private:
  int fd_;
};

// The cut log takes the log's place in one rename: at no moment is there no
// log, so a crash in the middle of a cut cannot lose it.
TEST(DiagLog, CutPutsTheTempFileOverTheLogWithoutDeletingIt) {
  TempDir dir;
  DiagLog log;
  CreateDiagLog(&log, dir.File("run.txt").c_str(), kLogError, false);
  WriteWholeFile(log.file_name, Lines(1000, 100));
  FolderWatch watch(dir.Path().string());
  EXPECT_TRUE(LogKeepLast(&log, 1000));
  // Take drains the queue, so the second check sees only the events from the size-limit cut.
  FolderEvents events = watch.Take();
  EXPECT_EQ(events.deleted, std::vector<std::string>{});
  EXPECT_EQ(events.moved_in, std::vector<std::string>{"run.txt"});

  log.max_size = 3000;
  // 40 lines make 4000 bytes, already past max_size=3000, so this single LogMessage triggers a
  // cut.
  WriteWholeFile(log.file_name, Lines(40, 100));
  LogMessage(&log, kLogError, "t", "past the maximum");
  events = watch.Take();
  EXPECT_EQ(events.deleted, std::vector<std::string>{});
  EXPECT_EQ(events.moved_in, std::vector<std::string>{"run.txt"});
  EXPECT_LE(ReadWholeFile(log.file_name).size(), 990u);
}

}  // namespace
}  // namespace halv
