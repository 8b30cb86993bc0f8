#include "core/catalog/text.h"

#include <algorithm>
#include <array>
#include <charconv>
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

std::string absURL(std::string_view raw, std::string_view base) {
  std::string link(trimSpace(raw));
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
    cut = std::min(cut, text.find(label));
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

std::optional<EpisodeCode> findEpisodeCode(std::string_view text) {
  re2::StringPiece code, season, episode;
  if (!RE2::PartialMatch(text, patterns().episodeCode, &code, &season, &episode)) {
    return std::nullopt;
  }
  return EpisodeCode{std::string(code), std::string(season), std::string(episode)};
}

}  // namespace lumaro::catalog
