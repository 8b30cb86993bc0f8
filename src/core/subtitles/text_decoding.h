#pragma once

#include <string>
#include <string_view>

#include "core/base/text.h"

namespace lumaro::subtitles {

// The UTF-8 text of a subtitle file, whatever its encoding: a byte-order mark decides first,
// then zero bytes in alternate positions mark UTF-16 without one, then valid UTF-8 is kept as it
// is, then the share of zero bytes at odd positions tells UTF-16 little-endian apart from
// Windows-1256. Never fails.
std::string decodeSubtitleBytes(std::string_view bytes);

// UTF-16 in the given byte order as UTF-8. A trailing odd byte is dropped and a lone surrogate
// becomes U+FFFD.
std::string decodeUTF16(std::string_view bytes, bool littleEndian);

// Windows-1256 (Arabic and Persian) as UTF-8. Every byte maps to one character.
std::string decodeWindows1256(std::string_view bytes);

// UTF-8 itself is the shared text floor's.
using base::appendUTF8;
using base::isValidUTF8;

}  // namespace lumaro::subtitles
