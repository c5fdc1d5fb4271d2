// The window's state a run starts from, as the front ends fill it when Start
// is pressed: the tests' runs of the engine start from it too.
#pragma once

#include <cstdint>
#include <string>

#include "app/update_window.h"

namespace halv::test {

inline void FillSettings(UpdateSettings* s, const std::string& device, const char* port,
                         const std::string& folder, uint32_t version, float progress_step) {
  s->device_name = device;
  s->window_caption = device + " Firmware Updater";
  s->port_name = port;
  s->port_display_text = port;
  s->app_data_folder = folder;
  s->updater_firmware_version = version;
  s->progress_step = progress_step;
}

}  // namespace halv::test
