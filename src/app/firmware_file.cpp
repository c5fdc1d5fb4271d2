/*
 * Opens a firmware file the user picked into the loader host and adjusts the update settings to
 * match it. OpenFirmwareFile refuses paths that are not regular files and loads the TI-Text
 * through BSLLoadTIFile. A failed load becomes a File Error message. On success the build's kind
 * fills in the image kind only if the file gave none. The device name, firmware version and
 * progress step are then taken from the file.
 */
#include "app/firmware_file.h"

#include <sys/stat.h>

#include "app/error_report.h"
#include "bsl/ti_text.h"
#include "protocol/device_kinds.h"

namespace halv {
namespace {

// Upload reports come every 512 characters of image text; 69 of them for a
// full-size image take the bar from 21 to 90.
constexpr float kProgressSpan = 35328.0f;

constexpr const char* kFileTag = "HalvBSL Host";

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Two load codes get their own text; any other code is shown as a number in a general message.
std::string LoadErrorText(int32_t rc, const std::string& updater, const std::string& file) {
  switch (rc) {
    case kBslBadImageFile:
      return "The file \"" + file + "\" is not a valid firmware file.\n" +
             "Please choose a new firmware file to open.";
    case kBslNoMemory:
      return "The " + updater + " ran out of memory opening \"" + file + "\".\n" +
             "Please restart this application and try again.";
    default:
      return "The " + updater + " could not opening \"" + file + "\".\n" +
             "Please try again.\nError " + std::to_string(rc);
  }
}

}  // namespace

bool IsOtherThanRegularFile(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a regular file passes. A path that stat cannot look at gives
  // false and is left to the load to report.
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

std::string NotARegularFileText(const std::string& file) {
  return "The file \"" + file + "\" is not a regular file (a named pipe, a device or a folder).\n";
}

float ProgressStep(uint32_t image_length) {
  // A length of zero gives a step of 0 instead of a division by zero. An image of 35328 characters
  // gives a step of 1.0, and one of 70656 gives 0.5.
  return image_length > 0 ? kProgressSpan / static_cast<float>(image_length) : 0.0f;
}

int32_t OpenFirmwareFile(UpdateWindow* window, DiagLog* log, HostBSL* host,
                         UpdateSettings* settings, const std::string& path, int build_kind) {
  if (IsOtherThanRegularFile(path)) {
    LogMessage(log, kLogError, kFileTag, "OpenFirmwareFile: %s is not a regular file: refused",
               path.c_str());
    ShowErrorMessage(
        window, log,
        NotARegularFileText(BaseName(path)) + "Please choose a new firmware file to open.",
        "File Error", kMessageError);
    return kBslBadImageFile;
  }
  const int32_t rc = BSLLoadTIFile(host, path.c_str());
  if (rc < 0) {
    ShowErrorMessage(window, log, LoadErrorText(rc, settings->UpdaterName(), BaseName(path)),
                     "File Error", kMessageError);
    return rc;
  }
  // The file's own kind wins; build_kind is used only when the file left the kind at 0.
  if (host->image_kind == 0) host->image_kind = static_cast<uint8_t>(build_kind);
  DeviceInfo kind;
  LookupDeviceKind(host->image_kind, 0, &kind);
  // The caption keeps the build's name; everything else follows the file.
  const std::string updater = settings->UpdaterName();
  settings->device_name = kind.kind_name.c_str();
  settings->window_caption = updater;
  settings->updater_firmware_version = host->image_version;
  settings->progress_step = ProgressStep(host->image_length);
  window->InformationBeep();
  return rc;
}

}  // namespace halv
