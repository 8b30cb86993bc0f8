// Fuzzes subtitle import: encoding detection and decoding, then conversion to WebVTT in each of
// its three formats.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_target.h"

#include "core/subtitles/text_decoding.h"
#include "core/subtitles/vtt_conversion.h"

LUMARO_FUZZ_TARGET(subtitle_text) {
  using namespace lumaro::subtitles;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text = decodeSubtitleBytes(bytes);
  // Only a byte-order-marked file passes through unchecked; every other path yields UTF-8.
  LUMARO_FUZZ_CHECK(bytes.starts_with("\xEF\xBB\xBF") || isValidUTF8(text));
  static const char* const names[] = {"a.srt", "a.vtt", "a.ass", "a.txt"};
  const char* name = names[size == 0 ? 0 : data[size - 1] % 4];
  std::string vtt = toVTT(name, text);
  LUMARO_FUZZ_CHECK(trimSpace(vtt).starts_with("WEBVTT"));
  (void)assToVTT(text);
  (void)assTimeToVTT(text.substr(0, 32));
  return 0;
}
