#include "core/catalog/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

#include "core/catalog/patterns.h"

namespace lumaro::catalog {

namespace {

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

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// White space as the catalogue's patterns mean it (ASCII only).
bool isRegexSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// A decimal number above 0 that fits, or nothing.
std::optional<long long> positiveNumber(std::string_view digits) {
  // Read by hand: the season of every episode link passes here, mostly two digits.
  if (digits.empty()) return std::nullopt;
  long long value = 0;
  for (char c : digits) {
    if (!isAsciiDigit(c)) return std::nullopt;
    const int digit = c - '0';
    if (value > (std::numeric_limits<long long>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0) return std::nullopt;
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

std::string absURL(std::string_view raw, std::string_view base) {
  std::string link(trimSpace(raw));
  if (link.empty() || link.starts_with("data:")) return {};
  if (link.starts_with("//")) return "https:" + link;
  if (link.starts_with("/")) return std::string(base) + link;
  if (link.starts_with("http")) return link;
  return "https://" + link;
}

unsigned qualityNumbersEndingAt(std::string_view text, std::size_t at) {
  if (at < 2 || at >= text.size() || text[at] != '0') return 0;
  unsigned found = 0;
  if (occursAt(text, at - 2, "72")) found |= kNumber720;
  if (occursAt(text, at - 2, "48")) found |= kNumber480;
  if (at >= 3 && occursAt(text, at - 3, "108")) found |= kNumber1080;
  if (at >= 3 && occursAt(text, at - 3, "216")) found |= kNumber2160;
  return found;
}

unsigned qualityNumbersIn(std::string_view text) {
  // Every link of a page is looked at this way, so the text is read once for all four
  // numbers, jumping between the places of "0", which each of them ends in.
  unsigned found = 0;
  const char* bytes = text.data();
  for (std::size_t at = 2; at < text.size(); ++at) {
    const void* zero = std::memchr(bytes + at, '0', text.size() - at);
    if (zero == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
    found |= qualityNumbersEndingAt(text, at);
  }
  return found;
}

std::string_view qualityLabel(unsigned numbers) {
  if (numbers & kNumber2160) return "2160p";
  if (numbers & kNumber1080) return "1080p";
  if (numbers & kNumber720) return "720p";
  if (numbers & kNumber480) return "480p";
  return "HD";
}

std::string qualityOf(std::string_view a, std::string_view b) {
  // Digits have no case, and the space between the texts keeps a number from spanning both.
  return std::string(qualityLabel(qualityNumbersIn(a) | qualityNumbersIn(b)));
}

long long parseSeason(std::string_view a, std::string_view b) {
  // A code cannot span the two texts, so the first code of "a b" is a's, else b's.
  auto code = findEpisodeCode(a);
  if (!code) code = findEpisodeCode(b);
  return seasonFrom(code, a);
}

long long seasonFrom(const std::optional<EpisodeCode>& code, std::string_view a) {
  if (code) {
    if (auto season = positiveNumber(code->season)) return *season;
  }
  // "فصل", white space, then digits: the season word.
  static constexpr std::string_view kSeasonWord = "\u0641\u0635\u0644";
  for (std::size_t at = a.find(kSeasonWord); at != std::string_view::npos;
       at = a.find(kSeasonWord, at + kSeasonWord.size())) {
    std::size_t digits = at + kSeasonWord.size();
    while (digits < a.size() && isRegexSpace(a[digits]))
      ++digits;
    std::size_t end = digits;
    while (end < a.size() && isAsciiDigit(a[end]))
      ++end;
    if (end == digits) continue;
    if (auto season = positiveNumber(a.substr(digits, end - digits))) return *season;
    return 1;
  }
  return 1;
}

std::vector<std::string> uniqueStrings(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& entry : list) {
    std::string trimmed(trimSpace(entry));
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
    cut = std::min(cut, base::findText(text, label));
  }
  std::string_view value = base::trimCharactersWhere(text.substr(0, cut), isLabelSeparator);
  return std::string(trimSpace(value));
}

std::optional<std::string_view> englishGenre(std::string_view persian) {
  for (const auto& [key, english] : kGenreNames) {
    if (key == persian) return english;
  }
  return std::nullopt;
}

std::optional<EpisodeCode> episodeCodeAt(std::string_view text, std::size_t s) {
  // S, one or two digits, E, then up to three digits (of any more, the first three), in either
  // case. Read by hand: file names of every episode link pass here.
  auto digitsAt = [&](std::size_t from, std::size_t most) {
    std::size_t count = 0;
    while (from + count < text.size() && count < most && isAsciiDigit(text[from + count]))
      ++count;
    return count;
  };
  if (s + 3 >= text.size() || (text[s] | 0x20) != 's') return std::nullopt;
  std::size_t seasonDigits = digitsAt(s + 1, 3);
  if (seasonDigits == 0 || seasonDigits == 3) return std::nullopt;
  std::size_t e = s + 1 + seasonDigits;
  if (e >= text.size() || (text[e] != 'E' && text[e] != 'e')) return std::nullopt;
  std::size_t episodeDigits = digitsAt(e + 1, 3);
  if (episodeDigits == 0) return std::nullopt;
  return EpisodeCode{text.substr(s, e + 1 + episodeDigits - s), text.substr(s + 1, seasonDigits),
                     text.substr(e + 1, episodeDigits)};
}

std::optional<EpisodeCode> findEpisodeCode(std::string_view text) {
  for (std::size_t s = 0; s + 3 < text.size(); ++s) {
    if (auto code = episodeCodeAt(text, s)) return code;
  }
  return std::nullopt;
}

}  // namespace lumaro::catalog
