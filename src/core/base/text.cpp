#include "core/base/text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace lumaro::base {

namespace {

bool isContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The start of the character that ends at byte `end` (exclusive), and that character; an
// invalid sequence reads as its last byte alone.
DecodedCharacter decodeUTF8Before(std::string_view text, std::size_t end, std::size_t& start) {
  std::size_t back = 1;
  while (back < 4 && back < end && isContinuation(text[end - back]))
    ++back;
  DecodedCharacter d = decodeUTF8At(text, end - back);
  if (d.codePoint != kInvalidCharacter && d.length == back) {
    start = end - back;
    return d;
  }
  start = end - 1;
  return {kInvalidCharacter, 1};
}

bool isCollapsedBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// How common a byte is in the pages, links and names read here, most common first: the
// search below looks for a part's least common byte, so it stops at few false places.
// The lead bytes of Persian letters come first, as Persian text repeats them every other byte,
// then the second bytes of the most frequent Persian letters (alef, yeh, noon, reh, meem, waw,
// dal, heh, teh, seen, beh, lam, keheh). Unlisted bytes (punctuation, the second bytes of
// rarer letters) count as rare.
constexpr std::string_view kCommonBytesFirst =
    "\xD8\xD9\xDB \xA7\x8C\x86\xB1\x85\x88\xAF\x87\xAA\xB3\xA8\x84\xA9"
    "/etaoinsrhld.cumfpgwybvk-_:=0123456789ETAOINSRHLDCUMFPGWYBVKXJQZxjqz";

constexpr std::array<unsigned char, 256> byteCommonness() {
  std::array<unsigned char, 256> rank{};
  for (std::size_t i = 0; i < kCommonBytesFirst.size(); ++i)
    rank[static_cast<unsigned char>(kCommonBytesFirst[i])] =
        static_cast<unsigned char>(kCommonBytesFirst.size() - i);
  return rank;
}
constexpr std::array<unsigned char, 256> kByteCommonness = byteCommonness();

// The place of the part's least common byte.
std::size_t rarestBytePlace(std::string_view part) {
  std::size_t anchor = 0;
  for (std::size_t i = 1; i < part.size(); ++i) {
    if (kByteCommonness[static_cast<unsigned char>(part[i])] <
        kByteCommonness[static_cast<unsigned char>(part[anchor])])
      anchor = i;
  }
  return anchor;
}

// Jumping between the places of the part's rarest byte costs one library call per place;
// jumping on its first byte, as std::string_view::find does, would stop every other byte in
// Persian text.
std::size_t findAnchored(std::string_view text, std::string_view part, std::size_t anchor,
                         std::size_t from) {
  if (from > text.size() || part.size() > text.size() - from) return std::string_view::npos;
  if (part.empty()) return from;
  const char* bytes = text.data();
  const std::size_t lastStart = text.size() - part.size();
  for (std::size_t at = from + anchor; at <= lastStart + anchor;) {
    const void* hit = std::memchr(bytes + at, part[anchor], lastStart + anchor + 1 - at);
    if (hit == nullptr) break;
    std::size_t start = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes) - anchor;
    if (std::memcmp(bytes + start, part.data(), part.size()) == 0) return start;
    at = start + anchor + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t findText(std::string_view text, std::string_view part, std::size_t from) {
  return findAnchored(text, part, rarestBytePlace(part), from);
}

TextSearch::TextSearch(std::string part)
    : part_(std::move(part)), anchor_(rarestBytePlace(part_)) {}

std::size_t TextSearch::in(std::string_view text, std::size_t from) const {
  return findAnchored(text, part_, anchor_, from);
}

bool TextSearch::occursAround(std::string_view text, std::size_t at) const {
  if (part_.empty() || at < anchor_ || at - anchor_ + part_.size() > text.size()) return false;
  return text.compare(at - anchor_, part_.size(), part_) == 0;
}

bool contains(std::string_view text, std::string_view part) {
  return findText(text, part) != std::string_view::npos;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiAlnum(char c) {
  return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

std::string capitaliseWords(std::string_view text) {
  std::string out(text);
  bool atWordStart = true;
  for (char& c : out) {
    if (atWordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    atWordStart = static_cast<unsigned char>(c) < 0x80 && !isAsciiAlnum(c) && c != '_';
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  auto byteAt = [&](std::size_t k) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = byteAt(i) << 16 | (rest == 2 ? byteAt(i + 1) << 8 : 0u);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

DecodedCharacter decodeUTF8At(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return {kInvalidCharacter, 1};
  }
  if (text.size() - at < length) return {kInvalidCharacter, 1};
  for (std::size_t k = 1; k < length; ++k) {
    if (!isContinuation(text[at + k])) return {kInvalidCharacter, 1};
    cp = (cp << 6) | (byte(at + k) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {kInvalidCharacter, 1};
  }
  return {cp, length};
}

bool isValidUTF8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    DecodedCharacter d = decodeUTF8At(bytes, i);
    if (d.codePoint == kInvalidCharacter) return false;
    i += d.length;
  }
  return true;
}

void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += decodeUTF8At(text, i).length)
    ++count;
  return count;
}

std::string_view cutToBytes(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  for (int step = 0; step < 3 && end > 0 && isContinuation(text[end]); ++step)
    --end;
  return text.substr(0, end);
}

bool isUnicodeSpace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

namespace {

// Whether a character beginning with this byte can be white space: an ASCII blank, or the lead
// byte of U+0085 and U+00A0 (C2), U+1680 (E1), U+2000 to U+205F (E2) or U+3000 (E3).
bool canBeginSpace(char byte) {
  auto b = static_cast<unsigned char>(byte);
  return (b >= 0x09 && b <= 0x0D) || b == 0x20 || b == 0xC2 || b == 0xE1 || b == 0xE2 || b == 0xE3;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  if (text.empty()) return text;
  // Most texts begin and end with a letter: only an edge that may hold a space is decoded.
  std::size_t lastLead = text.size() - 1;
  while (lastLead > 0 && text.size() - 1 - lastLead < 3 && isContinuation(text[lastLead]))
    --lastLead;
  if (!canBeginSpace(text.front()) && !canBeginSpace(text[lastLead])) return text;
  return trimCharactersWhere(text, isUnicodeSpace);
}

std::string_view trimCharactersWhere(std::string_view text, bool (*drop)(char32_t)) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    DecodedCharacter d = decodeUTF8At(text, begin);
    if (!drop(d.codePoint)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = 0;
    DecodedCharacter d = decodeUTF8Before(text, end, start);
    if (start < begin || !drop(d.codePoint)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view trimBlanks(std::string_view text, std::string_view blanks) {
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string collapseWhiteSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inRun = false;
  for (char c : text) {
    if (isCollapsedBlank(c)) {
      inRun = true;
      continue;
    }
    if (inRun && !out.empty()) out += ' ';
    inRun = false;
    out += c;
  }
  return out;
}

std::string replaceReservedNameCharacters(std::string name, NulInName nul) {
  for (char& c : name) {
    bool reserved = kReservedNameCharacters.find(c) != std::string_view::npos ||
                    (c == '\0' && nul == NulInName::replaced);
    if (reserved) c = '_';
  }
  return name;
}

}  // namespace lumaro::base
