// halvbsl-cli info: which device is on the port, and whether `update` would
// update it, with the same exit status the update would end with for the
// same reason. Changes nothing on the device.
#pragma once

#include <string>

#include "app/update_window.h"
#include "cli/terminal_window.h"
#include "log/diag_log.h"

namespace halv {
struct InstrumentConnection;
}

namespace halv::cli {

// image_kind: the device kind of the image held, which update expects.
int InfoCommand(TerminalWindow* window, DiagLog* log, InstrumentConnection* connection,
                const UpdateSettings& settings, int image_kind);

// What a failed connect means, in the user's words ("the port is in use by
// another program"); `program` names the command line in advice.
std::string ConnectFailureMeaning(int32_t rc, const std::string& program);

}  // namespace halv::cli
