// Where the window's port list comes from: by default the list both front
// ends offer (the system's ports, then those of HALVBSL_PORTS); tests give
// the window a list of their own.
#pragma once

#include <cstdint>
#include <functional>

#include "app/port_list.h"
#include "log/diag_log.h"
#include "serial/port_enum.h"

namespace halv::gui {

// Fills up to `capacity` entries and stores the number filled in *count;
// returns the enumeration's result (negative on failure).
using PortLister =
    std::function<int32_t(bool force_all, PortEntry* entries, int32_t capacity, int32_t* count)>;

// The system's ports followed by those of HALVBSL_PORTS, logging to `log`.
PortLister SystemPortLister(DiagLog* log);

}  // namespace halv::gui
