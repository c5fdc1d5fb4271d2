#include "app/app_paths.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the shell's headers build on its types.
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace halv {
namespace {

constexpr const char* kMakerFolder = "Halvard";
constexpr const char* kProductFolder = "HalvBSL";
constexpr const char* kSettingsEnding = ".settings.txt";

bool MakeFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return std::filesystem::is_directory(path, error);
}

std::string FolderOfFile(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return ".";
  return path.substr(0, separator == 0 ? 1 : separator);  // the root keeps its separator
}

#ifdef _WIN32
// The program opens files by narrow names, which Windows reads in the ANSI
// code page. A path with a character that code page lacks is tried in its
// short form; one that cannot be written either way is not used at all
// rather than turned into another path.
std::string NarrowPath(const wchar_t* wide) {
  auto convert = [](const wchar_t* text, std::string* out) {
    BOOL lossy = FALSE;
    const int bytes =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &lossy);
    if (bytes <= 1 || lossy) return false;
    out->assign(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out->data(), bytes, nullptr,
                        nullptr);
    out->resize(static_cast<size_t>(bytes) - 1);
    return true;
  };
  std::string narrow;
  if (convert(wide, &narrow)) return narrow;
  wchar_t short_path[MAX_PATH] = {};
  const DWORD n = GetShortPathNameW(wide, short_path, MAX_PATH);
  if (n > 0 && n < MAX_PATH && convert(short_path, &narrow)) return narrow;
  return std::string();
}

// %APPDATA%, the roaming application data, created if needed.
std::string UserDataBase() {
  PWSTR wide = nullptr;
  std::string base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &wide))) {
    base = NarrowPath(wide);
  }
  CoTaskMemFree(wide);
  return base;
}
#else
std::string UserDataBase() {
  const char* xdg = getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and is ignored, as the convention says.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  if (const char* home = getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.local/share";
  }
  return std::string();
}
#endif

}  // namespace

#ifdef _WIN32
const char kPathSeparator = '\\';

std::string ProgramFolder() {
  wchar_t path[32768] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
  if (n == 0 || n >= sizeof path / sizeof path[0]) return ".";
  const std::string narrow = NarrowPath(path);
  return narrow.empty() ? "." : FolderOfFile(narrow);
}
#else
const char kPathSeparator = '/';

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  return FolderOfFile(std::string(path, static_cast<size_t>(n)));
}
#endif

std::string PathInFolder(const std::string& folder, const std::string& name) {
  return folder + kPathSeparator + name;
}

std::string ApplicationDataFolder(const std::string& program_folder) {
  const std::string base = UserDataBase();
  if (!base.empty()) {
    const std::string folder = PathInFolder(PathInFolder(base, kMakerFolder), kProductFolder);
    if (MakeFolders(folder)) return folder;
  }
  return program_folder;
}

std::string ErrorLogPath(const std::string& folder, const std::string& updater_name) {
  return PathInFolder(folder, updater_name + ".errors.txt");
}

std::string SettingsFilePath(const std::string& folder, const std::string& device_name) {
  return PathInFolder(folder, device_name + kSettingsEnding);
}

#ifdef _WIN32
int32_t SyncToDisk(FILE* file) {
  return _commit(_fileno(file)) == 0 ? 0 : -errno;
}

// The error number of a failed CreateFile, as open() would give it: the
// journal tells a file that exists (EEXIST) from one it may not open.
static int OpenErrorNumber(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    default:
      return EIO;
  }
}

// Windows has no advisory locks: a byte far beyond any real end of file is
// locked instead, which keeps other holders out but lets everyone read. The
// file is shared for deleting too, so that its holder can rename or delete it.
// errno is set on failure as open() and flock() set it.
int OpenLockedFile(const std::string& path, bool create) {
  const HANDLE handle =
      CreateFileA(path.c_str(), create ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = OpenErrorNumber(GetLastError());
    return -1;
  }
  OVERLAPPED far_byte{};
  far_byte.Offset = 0xFFFFFFFE;
  far_byte.OffsetHigh = 0x7FFFFFFF;
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                  &far_byte)) {
    CloseHandle(handle);  // another run holds it
    errno = EWOULDBLOCK;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), create ? _O_RDWR : _O_RDONLY);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

void CloseLockedFile(int fd) {
  if (fd >= 0) _close(fd);  // closing drops the lock
}

bool IsSameFile(int fd, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION held{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &held))
    return false;
  const HANDLE named_handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named_handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION named{};
  const bool read = GetFileInformationByHandle(named_handle, &named) != 0;
  CloseHandle(named_handle);
  return read && held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
}
#else
int32_t SyncToDisk(FILE* file) {
  return fsync(fileno(file)) == 0 ? 0 : -errno;
}

int OpenLockedFile(const std::string& path, bool create) {
  const int fd = open(path.c_str(), create ? (O_RDWR | O_CREAT | O_EXCL) : O_RDONLY, 0644);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);  // another run holds it
    return -1;
  }
  return fd;
}

void CloseLockedFile(int fd) {
  if (fd >= 0) close(fd);  // closing drops the lock
}

bool IsSameFile(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}
#endif

std::string KeepEarlierSettingsFile(const std::string& settings_path) {
  struct stat info {};
  if (stat(settings_path.c_str(), &info) != 0) return std::string();
  // The stamp is the file's own time, when the earlier run wrote it.
  struct tm local {};
  localtime_r(&info.st_mtime, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string stem = settings_path;
  const size_t ending = stem.size() >= 4 ? stem.size() - 4 : stem.size();  // ".txt"
  stem.erase(ending);
  std::string kept = stem + "." + stamp + ".txt";
  // Two keeps within one second must not overwrite each other.
  for (int n = 2; std::filesystem::exists(kept) && n < 100; ++n) {
    kept = stem + "." + stamp + "-" + std::to_string(n) + ".txt";
  }
  if (rename(settings_path.c_str(), kept.c_str()) != 0) return std::string();
  return kept;
}

}  // namespace halv
