/*
 * Binds ListCommPorts to the given log and reorders its arguments to match PortLister.
 */
#include "gui/port_list.h"

namespace halv::gui {

PortLister SystemPortLister(DiagLog* log) {
  return [log](bool force_all, PortEntry* entries, int32_t capacity, int32_t* count) {
    return ListCommPorts(log, entries, capacity, count, force_all);
  };
}

}  // namespace halv::gui
