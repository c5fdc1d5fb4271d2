/*
 * Tests the application path helpers. They cover the choice of the data folder from the
 * environment, how file names are built, and the program folder. They also cover the settings file
 * held open against other holders and the copy of an earlier settings file under a time-stamped
 * name. On systems other than Windows, ScopedEnv changes environment variables for one block and
 * restores them afterwards.
 */
#include "app/app_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

namespace halv {
namespace {

#ifndef _WIN32
// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Null for value unsets the variable for the scope. The previous value is saved first so the
  // destructor can restore it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string, since setenv may invalidate the pointer getenv returned.
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the earlier value, or removes the variable when it had none.
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass literals.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(AppPaths, DataFolderUnderXdgDataHomeOrHome) {
  test::TempDir dir;
  {
    // An absolute XDG_DATA_HOME is used as the base, and the folder below it is created.
    ScopedEnv xdg("XDG_DATA_HOME", dir.File("xdg").c_str());
    EXPECT_EQ(ApplicationDataFolder("/prog"), dir.File("xdg") + "/Halvard/HalvBSL");
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("xdg/Halvard/HalvBSL")));
  }
  {
    // A relative XDG_DATA_HOME is ignored in favour of HOME's .local/share.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
    ScopedEnv home("HOME", dir.File("home").c_str());
    EXPECT_EQ(ApplicationDataFolder("/prog"), dir.File("home") + "/.local/share/Halvard/HalvBSL");
  }
  {
    // A plain file where the data folder should be makes the folder impossible to create, so the
    // program folder passed in is returned.
    test::WriteWholeFile(dir.File("file"), "not a folder");
    ScopedEnv xdg("XDG_DATA_HOME", dir.File("file").c_str());
    EXPECT_EQ(ApplicationDataFolder("/prog"), "/prog");
  }
}

TEST(AppPaths, FileNames) {
  // The base name and a fixed suffix are joined with the system's separator.
  EXPECT_EQ(ErrorLogPath("/d", "Pumatic Firmware Updater"),
            "/d/Pumatic Firmware Updater.errors.txt");
  EXPECT_EQ(SettingsFilePath("/d", "Pumatic"), "/d/Pumatic.settings.txt");
}
#else
TEST(AppPaths, DataFolderUnderTheRoamingApplicationData) {
  const char* appdata = getenv("APPDATA");
  ASSERT_NE(appdata, nullptr);
  const std::string folder = ApplicationDataFolder("C:\\prog");
  // On Windows the folder sits under APPDATA and is created as well.
  EXPECT_EQ(folder, std::string(appdata) + "\\Halvard\\HalvBSL");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(AppPaths, FileNames) {
  EXPECT_EQ(ErrorLogPath("C:\\d", "Pumatic Firmware Updater"),
            "C:\\d\\Pumatic Firmware Updater.errors.txt");
  EXPECT_EQ(SettingsFilePath("C:\\d", "Pumatic"), "C:\\d\\Pumatic.settings.txt");
}
#endif

TEST(AppPaths, ProgramFolderHoldsTheRunningProgram) {
  const std::string folder = ProgramFolder();
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
  // "." would mean the program's location was not resolved.
  EXPECT_NE(folder, ".");
}

// Each run holds its settings file: a second holder is refused until the
// first lets it go, and the holder can still read it and remove it.
TEST(AppPaths, LockedFileKeepsOtherHoldersOut) {
  test::TempDir dir;
  const std::string path = dir.File("Pumatic.settings.txt");
  // Without create, a missing file is not made.
  EXPECT_EQ(OpenLockedFile(path, false), -1);  // missing
  const int fd = OpenLockedFile(path, true);
  ASSERT_GE(fd, 0);
  errno = 0;
  // Creating a file that exists fails with EEXIST, even for the process that holds it.
  EXPECT_EQ(OpenLockedFile(path, true), -1);   // exists already: the journal takes
  EXPECT_EQ(errno, EEXIST);                    // it over on EEXIST alone
  // A second open without create is refused while the first holder keeps the file.
  EXPECT_EQ(OpenLockedFile(path, false), -1);  // held
  // Plain reads and writes through the path still work: the hold refuses only other OpenLockedFile
  // calls.
  test::WriteWholeFile(path, "sn=\"4711\"\r\n");
  EXPECT_EQ(test::ReadWholeFile(path), "sn=\"4711\"\r\n");
  EXPECT_TRUE(IsSameFile(fd, path));
  CloseLockedFile(fd);
  const int again = OpenLockedFile(path, false);
  ASSERT_GE(again, 0);
  // A held file can be removed.
  EXPECT_EQ(remove(path.c_str()), 0);
#ifndef _WIN32
  // (Windows keeps a deleted file's name until its last holder closes it.)
  EXPECT_FALSE(IsSameFile(again, path));
#endif
  CloseLockedFile(again);
  EXPECT_FALSE(std::filesystem::exists(path));  // gone once let go, on Windows too
}

TEST(AppPaths, EarlierSettingsFileIsKeptUnderATimeStampedName) {
  test::TempDir dir;
  const std::string path = SettingsFilePath(dir.Path().string(), "Pumatic");
  // With no settings file there is nothing to keep, and an empty name comes back.
  EXPECT_EQ(KeepEarlierSettingsFile(path), "");
  test::WriteWholeFile(path, "sn=\"4711\"\r\n");
  const std::string kept = KeepEarlierSettingsFile(path);
  ASSERT_FALSE(kept.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(test::ReadWholeFile(kept), "sn=\"4711\"\r\n");
  const std::string name = std::filesystem::path(kept).filename().string();
  EXPECT_EQ(name.substr(0, 17), "Pumatic.settings.");
  // The kept name has the length of the fixed-width time-stamp pattern.
  EXPECT_EQ(name.size(), std::string("Pumatic.settings.20261210-093015.txt").size());

  // A second copy within the same second gets a different name, and the first copy is left
  // untouched.
  test::WriteWholeFile(path, "second");  // within the same second
  const std::string second = KeepEarlierSettingsFile(path);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, kept);
  EXPECT_EQ(test::ReadWholeFile(kept), "sn=\"4711\"\r\n");
}

}  // namespace
}  // namespace halv
