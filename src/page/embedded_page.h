#pragma once

#include <string_view>

namespace lumaro::page {

// The whole page (ui/index.html with its styles and scripts inlined), carried in the executable.
std::string_view embeddedPage();

}  // namespace lumaro::page
