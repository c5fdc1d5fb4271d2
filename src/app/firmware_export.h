// The held firmware image as a standard TI-Text file, which the updater's
// own loader (a firmware file opened, --firmware) and other tools read back
// as the same memory: the command line's export and the window's File,
// Export Firmware File. The dump keeps the updater's in-memory form, which
// neither reads.
#pragma once

#include <cstdint>
#include <string>

#include "bsl/host_bsl.h"
#include "log/diag_log.h"

namespace halv {

// The image in TI-Text: each segment's address line ("@8000"), its bytes in
// memory order (a word's low byte first), 16 a line in upper-case hex
// separated by blanks, then the vectors as their own segment at FFE0 and "q"
// on the last line. False, with *error set, for an image text that is not
// in the in-memory form (an address of other than five digits, a digit that
// is not hexadecimal, a word cut short).
bool StandardTIText(const char* image_text, const uint32_t (&vectors)[kVectorCount],
                    std::string* text, std::string* error);

// Writes the host's image to path. 1 written; -100 the image is not in the
// in-memory form; the negated system error when the file cannot be written.
// Each outcome is logged.
int32_t ExportTIText(const HostBSL& host, const std::string& path, DiagLog* log);

}  // namespace halv
