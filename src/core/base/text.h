#pragma once

#include <string>
#include <string_view>

namespace lumaro::base {

// Standard Base64 with "=" padding.
std::string base64Encode(std::string_view bytes);

}  // namespace lumaro::base
