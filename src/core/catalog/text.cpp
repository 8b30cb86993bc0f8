#include "core/catalog/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_set>
#include <utility>

#include "core/catalog/patterns.h"

namespace lumaro::catalog {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t cp;
  std::size_t length;
};

// The character that starts at byte `i`; an invalid sequence decodes as one invalid byte.
Decoded decodeAt(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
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
    return {kInvalid, 1};
  }
  if (i + length > s.size()) return {kInvalid, 1};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {kInvalid, 1};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalid, 1};
  return {cp, length};
}

// The start of the character that ends at byte `end` (exclusive), and that character.
Decoded decodeBefore(std::string_view s, std::size_t end, std::size_t& start) {
  std::size_t back = 1;
  while (back < 4 && back < end && (static_cast<unsigned char>(s[end - back]) & 0xC0) == 0x80) {
    ++back;
  }
  Decoded d = decodeAt(s, end - back);
  if (d.cp != kInvalid && d.length == back) {
    start = end - back;
    return d;
  }
  start = end - 1;
  return {kInvalid, 1};
}

bool isContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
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

template <class Pred>
std::string_view trimWhere(std::string_view s, Pred&& drop) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    Decoded d = decodeAt(s, begin);
    if (!drop(d.cp)) break;
    begin += d.length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = 0;
    Decoded d = decodeBefore(s, end, start);
    if (start < begin || !drop(d.cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool isLabelSeparator(char32_t cp) {
  switch (cp) {
    case U' ':
    case U'\t':
    case U':':
    case U'\uFF1A':
    case U'|':
    case U'\u00B7':
    case U'\u2022':
    case U'-':
    case U'\u2013':
    case U'\u2014':
      return true;
    default:
      return false;
  }
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A decimal number above 0 that fits, or nothing.
std::optional<long long> positiveNumber(std::string_view digits) {
  long long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value <= 0) {
    return std::nullopt;
  }
  return value;
}

// Labels that begin a new field on a title page. The first is written with the zero-width
// non-joiner between its two words, the third with nothing between them.
constexpr std::array<std::string_view, 24> kFieldLabels = {
    "رده\u200cسنی", "رده سنی",  "ردهسنی",      "وضعیت",      "قسمت بعدی", "شبکه",
    "ستارگان",      "بازیگران", "کشور سازنده", "کشور",       "زمان",      "مدت زمان",
    "اکران",        "انتشار",   "ژانر",        "کارگردان",   "امتیاز",    "کیفیت",
    "خلاصه",        "داستان",   "سال تولید",   "سال انتشار", "زبان",      "محصول",
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kGenreNames = {{
    {"درام", "Drama"},
    {"اکشن", "Action"},
    {"کمدی", "Comedy"},
    {"ترسناک", "Horror"},
    {"علمی تخیلی", "Sci-Fi"},
    {"فانتزی", "Fantasy"},
    {"ماجراجویی", "Adventure"},
    {"معمایی", "Mystery"},
    {"هیجان\u200cانگیز", "Thriller"},
    {"هیجان انگیز", "Thriller"},
    {"عاشقانه", "Romance"},
    {"انیمیشن", "Animation"},
    {"انیمه", "Anime"},
    {"مستند", "Documentary"},
    {"بیوگرافی", "Biography"},
    {"تاریخی", "History"},
    {"خانوادگی", "Family"},
    {"جنایی", "Crime"},
    {"جنگی", "War"},
    {"موزیک", "Music"},
}};

}  // namespace

std::string trimSpace(std::string_view text) {
  return std::string(trimWhere(text, isUnicodeSpace));
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += decodeAt(text, i).length)
    ++count;
  return count;
}

std::string cutToBytes(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  std::size_t end = maxBytes;
  // Step back out of a character the cut would split (a character has at most three
  // continuation bytes).
  for (int step = 0; step < 3 && end > 0 && isContinuation(text[end]); ++step)
    --end;
  return std::string(text.substr(0, end));
}

std::string absURL(std::string_view raw, std::string_view base) {
  std::string link = trimSpace(raw);
  if (link.empty() || link.starts_with("data:")) return {};
  if (link.starts_with("//")) return "https:" + link;
  if (link.starts_with("/")) return std::string(base) + link;
  if (link.starts_with("http")) return link;
  return "https://" + link;
}

std::string qualityOf(std::string_view a, std::string_view b) {
  std::string joined = asciiLower(std::string(a) + " " + std::string(b));
  for (const char* number : {"2160", "1080", "720", "480"}) {
    if (contains(joined, number)) return std::string(number) + "p";
  }
  return "HD";
}

long long parseSeason(std::string_view a, std::string_view b) {
  if (auto code = findEpisodeCode(std::string(a) + " " + std::string(b))) {
    if (auto season = positiveNumber(code->season)) return *season;
  }
  re2::StringPiece digits;
  if (RE2::PartialMatch(a, patterns().season, &digits)) {
    if (auto season = positiveNumber(std::string_view(digits.data(), digits.size())))
      return *season;
  }
  return 1;
}

std::vector<std::string> uniqueStrings(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& entry : list) {
    std::string trimmed = trimSpace(entry);
    if (trimmed.empty() || !seen.insert(trimmed).second) continue;
    out.push_back(std::move(trimmed));
  }
  return out;
}

std::string toLatinDigits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto lead = static_cast<unsigned char>(text[i]);
    if (i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      // U+06F0..U+06F9 are DB B0..DB B9, U+0660..U+0669 are D9 A0..D9 A9.
      if ((lead == 0xDB && next >= 0xB0 && next <= 0xB9) ||
          (lead == 0xD9 && next >= 0xA0 && next <= 0xA9)) {
        out.push_back(static_cast<char>('0' + (next & 0x0F)));
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string cutAtNextLabel(std::string_view text) {
  std::size_t cut = text.size();
  for (std::string_view label : kFieldLabels) {
    cut = std::min(cut, text.find(label));
  }
  std::string_view value = trimWhere(text.substr(0, cut), isLabelSeparator);
  return trimSpace(value);
}

std::optional<std::string_view> englishGenre(std::string_view persian) {
  for (const auto& [key, english] : kGenreNames) {
    if (key == persian) return english;
  }
  return std::nullopt;
}

std::optional<EpisodeCode> findEpisodeCode(std::string_view text) {
  re2::StringPiece code, season, episode;
  if (!RE2::PartialMatch(text, patterns().episodeCode, &code, &season, &episode)) {
    return std::nullopt;
  }
  return EpisodeCode{std::string(code), std::string(season), std::string(episode)};
}

}  // namespace lumaro::catalog
