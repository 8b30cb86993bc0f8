#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/text.h"

namespace lumaro::subtitles {

// WebVTT text from the decoded text of a SubRip, WebVTT or SubStation Alpha file. The file name
// only helps to recognise the format; the text decides when the name says nothing.
std::string toVTT(std::string_view fileName, std::string_view text);

// WebVTT cues from the SubRip text of a file as people really write it: a timing line starts a
// cue, the number line just before it belongs to it, and the cue's text runs until the next cue
// starts, whatever blank or space-only lines stand between.
std::string subRipToVTT(std::string_view text);

// WebVTT cues from the Dialogue lines of an ASS/SSA script; styles, positions and effects are
// dropped, and lines with fewer than ten fields are skipped.
std::string assToVTT(std::string_view text);

// An ASS time (H:MM:SS.cc) as a WebVTT time (HH:MM:SS.ccc); any other shape comes back as it is.
std::string assTimeToVTT(std::string_view time);

// A WebVTT time (HH:MM:SS.mmm; hours are not capped). Negative values count as 0.
std::string vttTime(std::int64_t ms);

// The text of a cue with its SubStation override blocks read and taken out.
struct CueMarkup {
  std::string text;    // line breaks \N and \n are newlines, \h a no-break space; not trimmed
  bool atTop = false;  // \an7 to \an9 (or the older \a5 to \a7) place the cue at the top
};

// Which braces hold markup: in a script every {...} block does (a block without a tag is a
// comment); in SubRip text only a block that starts with a tag, so "{laughs}" stays text.
enum class Braces { AllAreMarkup, OnlyTagBlocks };

// Reads the override blocks of a cue's text. A drawing ({\p1} up to {\p0}) is not text and is
// left out.
CueMarkup readCueMarkup(std::string_view text, Braces braces);

// The text of an ASS event without its override blocks; readCueMarkup for a script's braces.
std::string cleanAssText(std::string_view text);

// Appends one cue, "timing" being its whole timing line. The text loses its blank lines and an
// arrow becomes "--&gt;", because either would end the cue early in a WebVTT reader; a line
// whose first letter is of a right-to-left script is wrapped in a right-to-left embedding
// (U+202B ... U+202C). A cue left without text is not written. Returns whether it was written.
bool appendVttCue(std::string& vtt, std::string_view timing, std::string_view text);

using base::trimSpace;

}  // namespace lumaro::subtitles
