#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/text.h"

namespace lumaro::catalog {

// The readers' text work is the shared text floor's.
using base::asciiLower;
using base::asciiUpper;
using base::characterCount;
using base::contains;
using base::cutToBytes;
using base::equalsIgnoringAsciiCase;
using base::occursAt;
using base::trimSpace;

// An absolute address for a link found on a page of the site at `base` (scheme and host, no
// closing "/"), or empty for a missing link or an inline "data:" picture.
std::string absURL(std::string_view raw, std::string_view base);

// Which of the resolution numbers occur in a text, as a set of these bits.
inline constexpr unsigned kNumber2160 = 1, kNumber1080 = 2, kNumber720 = 4, kNumber480 = 8;
unsigned qualityNumbersIn(std::string_view text);
// The numbers that end at `at` (a "0" of `text`), for a reader that walks the text itself.
unsigned qualityNumbersEndingAt(std::string_view text, std::size_t at);

// The quality named in a link text and its address (or a file name and ""): "2160p",
// "1080p", "720p", "480p", or "HD" when none of the numbers appears.
std::string qualityOf(std::string_view a, std::string_view b);
// The same label for the numbers qualityNumbersIn found.
std::string_view qualityLabel(unsigned numbers);

// The season of an episode: from an S01E05-style code in `a` or `b`, else from the Persian
// season word followed by a number in `a` alone, else 1.
long long parseSeason(std::string_view a, std::string_view b);

// Trimmed entries without empty ones and repeats, first occurrence kept, order kept.
std::vector<std::string> uniqueStrings(const std::vector<std::string>& list);

// Persian and Arabic-Indic digits become Latin digits; everything else is unchanged.
std::string toLatinDigits(std::string_view text);

// Cuts a field value where the next field label begins, then trims separators and blanks.
std::string cutAtNextLabel(std::string_view text);

// The English name of a Persian genre, or nothing for a name outside the table.
std::optional<std::string_view> englishGenre(std::string_view persian);

// The leftmost S01E05-style episode code in `text`: the whole code, season and episode, as written
// (views into the text).
struct EpisodeCode {
  std::string_view code;
  std::string_view season;
  std::string_view episode;
};
std::optional<EpisodeCode> findEpisodeCode(std::string_view text);
// The code that starts at `at`, for a reader that walks the text itself.
std::optional<EpisodeCode> episodeCodeAt(std::string_view text, std::size_t at);

// parseSeason for a caller that already looked for the code: a's code, else b's.
long long seasonFrom(const std::optional<EpisodeCode>& code, std::string_view a);

}  // namespace lumaro::catalog
