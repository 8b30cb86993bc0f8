#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text helpers every floor shares. Text is UTF-8 in std::string; nothing here depends on the
// process locale.
namespace lumaro::base {

// Where `part` first occurs in `text` at or after `from` (npos when it does not), as
// std::string_view::find answers, but fast in Persian text too.
std::size_t findText(std::string_view text, std::string_view part, std::size_t from = 0);
bool contains(std::string_view text, std::string_view part);

// One part looked for in many texts, prepared once (findText prepares it on every call).
class TextSearch {
 public:
  explicit TextSearch(std::string part);
  // Where the part first occurs in `text` at or after `from`, as findText answers.
  std::size_t in(std::string_view text, std::size_t from = 0) const;
  bool foundIn(std::string_view text) const { return in(text) != std::string_view::npos; }
  // The byte the search stops at (the part's rarest), and whether the part occurs in `text`
  // with that byte of it at `at`: for scanning a text once for several parts.
  char anchorByte() const { return part_.empty() ? '\0' : part_[anchor_]; }
  bool occursAround(std::string_view text, std::size_t at) const;

 private:
  std::string part_;
  std::size_t anchor_;
};

// Whether `word` stands in `text` at `at`, compared in place: for scanners that test short
// words at many places, where a library call per test would cost more than the test.
inline bool occursAt(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || word.size() > text.size() - at) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (text[at + i] != word[i]) return false;
  }
  return true;
}

// ASCII letters only change case; every other byte passes through.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);
// Whether the texts are equal once ASCII letters are of one case.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool isAsciiLetter(char c);
bool isAsciiAlnum(char c);

// Upper-cases the first letter of every word: a word starts at the beginning and after an
// ASCII character other than a letter, digit or "_" (letters of other scripts continue a word).
std::string capitaliseWords(std::string_view text);

// Standard Base64 with "=" padding.
std::string base64Encode(std::string_view bytes);

// One character of UTF-8 text: its code point and how many bytes it takes. An invalid
// sequence (overlong, surrogate, past U+10FFFF, cut off) reads as one byte, kInvalidCharacter.
inline constexpr char32_t kInvalidCharacter = 0xFFFFFFFF;
struct DecodedCharacter {
  char32_t codePoint;
  std::size_t length;
};
DecodedCharacter decodeUTF8At(std::string_view text, std::size_t at);

// True when `bytes` is well-formed UTF-8.
bool isValidUTF8(std::string_view bytes);
// Appends the UTF-8 form of `codePoint` (at most U+10FFFF, not a surrogate).
void appendUTF8(std::string& out, char32_t codePoint);
// The number of characters in UTF-8 text (an invalid byte counts as one).
std::size_t characterCount(std::string_view text);
// At most `maxBytes` bytes of `text`, cut before the first byte of a character. Stepping back
// stops after three continuation bytes, the most a character has, so a run of stray ones is
// cut where the limit falls, not dropped whole.
std::string_view cutToBytes(std::string_view text, std::size_t maxBytes);

// White space in the Unicode sense: ASCII blanks, U+0085, no-break, ideographic and the other
// Unicode spaces, line and paragraph separators. Zero-width characters are not space.
bool isUnicodeSpace(char32_t codePoint);
// `text` without leading and trailing Unicode white space; invalid bytes are never space.
std::string_view trimSpace(std::string_view text);
// `text` without the leading and trailing characters `drop` accepts; an invalid byte is
// offered as kInvalidCharacter.
std::string_view trimCharactersWhere(std::string_view text, bool (*drop)(char32_t));

// The six ASCII blanks: space, tab, line feed, vertical tab, form feed, carriage return.
inline constexpr std::string_view kAsciiBlanks = " \t\n\v\f\r";
// `text` without leading and trailing bytes found in `blanks`.
std::string_view trimBlanks(std::string_view text, std::string_view blanks = kAsciiBlanks);
// Runs of tab, line feed, form feed, carriage return and space become one space, and spaces
// at both ends go (a vertical tab is kept, as in the patterns' \s).
std::string collapseWhiteSpace(std::string_view text);

// The nine characters Windows refuses in file names.
inline constexpr std::string_view kReservedNameCharacters = "<>:\"/\\|?*";
// Whether a NUL byte becomes "_" as well (download names replace it; cover names never did).
enum class NulInName { kept, replaced };
// Every reserved character (and NUL when asked) replaced by "_".
std::string replaceReservedNameCharacters(std::string name, NulInName nul);

}  // namespace lumaro::base
