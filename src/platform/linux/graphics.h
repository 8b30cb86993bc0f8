#pragma once

#include <filesystem>

namespace lumaro::platform {

// Whether the machine has a graphics device that renders: a render node under `devices`
// (/dev/dri/renderD128 and on). Without one, hardware-accelerated drawing falls back to the
// processor and costs more than it gives.
bool hasRenderingDevice(const std::filesystem::path& devices = "/dev/dri");

}  // namespace lumaro::platform
