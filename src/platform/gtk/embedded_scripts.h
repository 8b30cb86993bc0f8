#pragma once

#include <optional>
#include <string_view>

namespace lumaro::platform::gtk {

// The window's own scripts (src/platform/gtk/*.js), embedded at build time; looked up by file
// name, nothing for a name that is not among them.
std::optional<std::string_view> embeddedScript(std::string_view name);

}  // namespace lumaro::platform::gtk
