// The exit statuses of halvbsl-cli, one per class of failure.
#pragma once

#include "app/instrument_updater.h"

namespace halv::cli {

// Each class of failure has its own process exit code, so a script can branch on the cause.
// InfoCommand returns these same values for the reasons an update would stop.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitBadArguments = 1,
  kExitConnection = 2,
  kExitWrongDevice = 3,
  kExitBattery = 4,
  kExitCancelled = 5,
  kExitLoader = 6,
  kExitFlash = 7,
  kExitFirmwareCheck = 8,
  kExitDataErase = 9,
  kExitSettings = 10,
  kExitFirmwareFile = 11,
  // Several ports updated at once, and not every update succeeded.
  kExitSomeFailed = 12,
};

// Maps the engine's failure of a finished run to the exit status main returns. kNone maps to
// success.
inline int ExitStatusFor(UpdateFailure failure) {
  switch (failure) {
    case UpdateFailure::kNone:
      return kExitSuccess;
    case UpdateFailure::kConnection:
      return kExitConnection;
    case UpdateFailure::kWrongDevice:
      return kExitWrongDevice;
    case UpdateFailure::kBattery:
      return kExitBattery;
    case UpdateFailure::kCancelled:
      return kExitCancelled;
    case UpdateFailure::kSettings:
      return kExitSettings;
    case UpdateFailure::kLoader:
      return kExitLoader;
    case UpdateFailure::kFlash:
      return kExitFlash;
    case UpdateFailure::kFirmwareCheck:
      return kExitFirmwareCheck;
    case UpdateFailure::kDataErase:
      return kExitDataErase;
  }
  // A value that no case names ends here and is reported as a connection failure.
  return kExitConnection;
}

}  // namespace halv::cli
