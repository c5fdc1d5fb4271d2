// Where the updater keeps its files: the per-user application-data folder,
// the error log and the settings file of an update.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace halv {

// The per-user application-data folder followed by Halvard, HalvBSL: on
// Linux $XDG_DATA_HOME (by default ~/.local/share), on Windows the roaming
// application data (%APPDATA%). Created with its parents when missing. When
// no such folder can be had, the folder of the program file (program_folder)
// is used instead.
std::string ApplicationDataFolder(const std::string& program_folder);

// The folder that holds the running program file; "." when it is unknown.
std::string ProgramFolder();

// The platform's separator of folder and file names ('\' on Windows).
extern const char kPathSeparator;

// folder, separator, name
std::string PathInFolder(const std::string& folder, const std::string& name);

// folder, separator, updater name ".errors.txt"
std::string ErrorLogPath(const std::string& folder, const std::string& updater_name);

// folder, separator, device name ".settings.txt"
std::string SettingsFilePath(const std::string& folder, const std::string& device_name);

// Writes what the file holds through to the disk (fsync; on Windows the
// commit of the file). 0, or the negated error number.
int32_t SyncToDisk(FILE* file);

// Opens the file (creating it, and only then, when create is set) and takes
// an exclusive advisory lock on it without waiting: the descriptor, or -1
// when the file cannot be opened or another holder has the lock (errno
// EEXIST when create finds the file there already). The file
// can still be read, renamed and deleted by its holder while it is held;
// closing it drops the lock, and a crashed holder's lock goes with it.
int OpenLockedFile(const std::string& path, bool create);
void CloseLockedFile(int fd);

// Whether the file open as fd is the one at path now (not one that took its
// name since).
bool IsSameFile(int fd, const std::string& path);

// A settings file left by an update that did not finish is kept beside it
// under a time-stamped name before a new capture writes the file
// ("Pumatic.settings.20261210-093015.txt"). Returns the new name, or an empty
// text when there was no file to keep (or it could not be renamed).
std::string KeepEarlierSettingsFile(const std::string& settings_path);

}  // namespace halv
