#pragma once

#include <string_view>

namespace lumaro::base {

// The program's own version, as the page shows it and the update check compares it: the
// project's version in the build files.
inline constexpr std::string_view kProgramVersion = LUMARO_VERSION;

}  // namespace lumaro::base
