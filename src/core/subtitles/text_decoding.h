#pragma once

#include <string>
#include <string_view>

namespace lumaro::subtitles {

// The UTF-8 text of a subtitle file, whatever its encoding: a byte-order mark decides first,
// then valid UTF-8 is kept as it is, then the share of zero bytes at odd positions tells
// UTF-16 little-endian apart from Windows-1256. Never fails.
std::string decodeSubtitleBytes(std::string_view bytes);

// UTF-16 in the given byte order as UTF-8. A trailing odd byte is dropped and a lone surrogate
// becomes U+FFFD.
std::string decodeUTF16(std::string_view bytes, bool littleEndian);

// Windows-1256 (Arabic and Persian) as UTF-8. Every byte maps to one character.
std::string decodeWindows1256(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// Appends the UTF-8 form of `codePoint` (at most U+10FFFF, not a surrogate).
void appendUTF8(std::string& out, char32_t codePoint);

}  // namespace lumaro::subtitles
