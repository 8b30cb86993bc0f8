#pragma once

#include <string>
#include <string_view>

#include "core/base/text.h"

namespace lumaro::subtitles {

using base::base64Encode;

// "data:text/vtt;charset=utf-8;base64," followed by the Base64 of `vtt`.
std::string vttDataURI(std::string_view vtt);

}  // namespace lumaro::subtitles
