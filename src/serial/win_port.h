// The comm port on Windows, through the Win32 comm functions.
#pragma once

#include <cstdint>
#include <string>

#include "serial/port.h"

namespace halv {

// "\\.\" followed by the name (needed from COM10 on, harmless below), unless
// the name is already a device path.
std::string WinDevicePath(const char* name);

// Maps a system error of CreateFile to the port error table (-2 no such port,
// -5 held by another opener) or the negated system error.
int32_t WinOpenError(uint32_t error);

// Maps a system error of a failed read or write: the line is gone (-21) when
// the error is one a pulled adapter gives, or when the port can no longer
// report its state (line_state_readable false); else the negated error.
int32_t WinTransferError(uint32_t error, bool line_state_readable);

// Opens the port for exclusive use (no sharing: a second opener, in this
// program or another, is refused with -5).
int32_t OpenWinPort(const char* name, std::unique_ptr<Port>* port);

}  // namespace halv
