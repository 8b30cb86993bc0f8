#pragma once

#include <string>
#include <string_view>

namespace lumaro::subtitles {

// Standard Base64 with padding.
std::string base64Encode(std::string_view bytes);

// "data:text/vtt;charset=utf-8;base64," followed by the Base64 of `vtt`.
std::string vttDataURI(std::string_view vtt);

}  // namespace lumaro::subtitles
