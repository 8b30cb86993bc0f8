#pragma once

#include <string>
#include <string_view>

#include "core/base/text.h"

namespace lumaro::subtitles {

// WebVTT text from the decoded text of a SubRip, WebVTT or SubStation Alpha file. The file name
// only helps to recognise the format; the text decides when the name says nothing.
std::string toVTT(std::string_view fileName, std::string_view text);

// WebVTT cues from the Dialogue lines of an ASS/SSA script; styles, positions and effects are
// dropped, and lines with fewer than ten fields are skipped.
std::string assToVTT(std::string_view text);

// An ASS time (H:MM:SS.cc) as a WebVTT time (HH:MM:SS.ccc); any other shape comes back as it is.
std::string assTimeToVTT(std::string_view time);

// The text of an ASS event without its override blocks ({...}), with the line breaks \N and
// \n turned into newlines. Not trimmed.
std::string cleanAssText(std::string_view text);

using base::trimSpace;

}  // namespace lumaro::subtitles
