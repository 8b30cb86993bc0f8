/*
 * Wraps WebVTT text in a UTF-8, Base64 data URI.
 */
#include "core/subtitles/data_uri.h"

namespace lumaro::subtitles {

std::string vttDataURI(std::string_view vtt) {
  return "data:text/vtt;charset=utf-8;base64," + base64Encode(vtt);
}

}  // namespace lumaro::subtitles
