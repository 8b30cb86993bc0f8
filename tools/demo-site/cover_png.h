#pragma once

#include <string>
#include <string_view>

namespace lumaro::demo {

// A small poster picture (PNG bytes) whose colours and shapes follow from `key`, so every
// title gets its own recognisable cover without any picture file in the repository.
std::string coverPNG(std::string_view key, int width = 240, int height = 360);

}  // namespace lumaro::demo
