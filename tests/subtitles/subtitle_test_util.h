#pragma once

#include <string>
#include <string_view>

namespace lumaro::subtitles::testing {

// Standard Base64 decoding; stops at the first character outside the alphabet.
inline std::string base64Decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) break;
    bits = bits << 6 | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The text inside a WebVTT data URI, or "<not a vtt data URI>".
inline std::string vttOfDataURI(std::string_view uri) {
  constexpr std::string_view prefix = "data:text/vtt;charset=utf-8;base64,";
  if (!uri.starts_with(prefix)) return "<not a vtt data URI>";
  return base64Decode(uri.substr(prefix.size()));
}

}  // namespace lumaro::subtitles::testing
