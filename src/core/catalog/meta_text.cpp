#include "core/catalog/meta_text.h"

#include "core/catalog/patterns.h"
#include "core/catalog/text.h"

namespace lumaro::catalog {

namespace {

// The plain text every match of `pattern` starts with: its leading characters up to the first
// special one, less the last when a quantifier follows it. Empty for a pattern with
// alternatives or one that starts with anything else.
std::string requiredPrefix(std::string_view pattern) {
  if (pattern.find('|') != std::string_view::npos) return {};
  std::size_t end = pattern.find_first_of("\\[](){}.*+?^$");
  std::string_view prefix = pattern.substr(0, end);
  if (end != std::string_view::npos &&
      std::string_view("*?{").find(pattern[end]) != std::string_view::npos) {
    // Drop the last character, a whole UTF-8 sequence.
    while (!prefix.empty() && (static_cast<unsigned char>(prefix.back()) & 0xC0) == 0x80)
      prefix.remove_suffix(1);
    if (!prefix.empty()) prefix.remove_suffix(1);
  }
  return std::string(prefix);
}

// Group 1 of the first match of `pattern` in the page text. Every match of a pattern that
// begins with a plain word begins at an occurrence of it, so the matcher starts at the first
// one, or not at all when the page lacks the word.
std::optional<std::string> pageSearch(const RE2& pattern, std::string_view page) {
  std::size_t from = 0;
  if (const std::string word = requiredPrefix(pattern.pattern()); !word.empty()) {
    from = base::findText(page, word);
    if (from == std::string_view::npos) return std::nullopt;
  }
  re2::StringPiece text(page.data(), page.size());
  re2::StringPiece groups[2];
  if (!pattern.Match(text, from, text.size(), RE2::UNANCHORED, groups, 2)) return std::nullopt;
  return std::string(groups[1].data(), groups[1].size());
}

std::string removeAll(std::string text, std::string_view word) {
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
    text.erase(at, word.size());
  }
  return text;
}

std::string joinWith(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string countryOf(const MetaSources& sources) {
  std::vector<std::string> countries;
  for (const auto& text : sources.countryLinkTexts) {
    std::string name(trimSpace(text));
    if (!name.empty() && name.size() <= 39) countries.push_back(std::move(name));
  }
  if (countries.empty()) {
    re2::StringPiece input(sources.pageText.data(), sources.pageText.size());
    re2::StringPiece match;
    if (patterns().countryFallback.Match(input, 0, input.size(), RE2::UNANCHORED, &match, 1)) {
      std::string_view rest = std::string_view(sources.pageText)
                                  .substr(static_cast<std::size_t>(match.end() - input.data()));
      // A line break right at the start of the value does not end it.
      if (auto lineBreak = rest.find('\n'); lineBreak != std::string_view::npos && lineBreak > 0) {
        rest = rest.substr(0, lineBreak);
      }
      std::string name(trimSpace(rest));
      if (!name.empty() && name.size() <= 59) countries.push_back(std::move(name));
    }
  }
  return joinWith(uniqueStrings(countries), ", ");
}

std::vector<std::string> actorsOf(const MetaSources& sources) {
  std::vector<std::string> actors;
  for (const auto& text : sources.actorLinkTexts) {
    std::string name(trimSpace(text));
    std::size_t length = characterCount(name);
    if (length >= 3 && length <= 49) actors.push_back(std::move(name));
  }
  if (actors.empty()) {
    if (auto list = firstGroup(patterns().actorsFallback, sources.pageText)) {
      std::string piece;
      auto keep = [&] {
        std::string name(trimSpace(piece));
        if (!name.empty()) actors.push_back(std::move(name));
        piece.clear();
      };
      std::string_view rest = *list;
      while (!rest.empty()) {
        if (rest.front() == ',' || rest.front() == '|') {
          keep();
          rest.remove_prefix(1);
        } else if (rest.starts_with("\u060C")) {  // Arabic comma
          keep();
          rest.remove_prefix(std::string_view("\u060C").size());
        } else {
          piece.push_back(rest.front());
          rest.remove_prefix(1);
        }
      }
      keep();
    }
  }
  if (actors.size() > 12) actors.resize(12);
  return uniqueStrings(actors);
}

}  // namespace

std::optional<std::vector<std::string>> labelWords() {
  const Patterns& p = patterns();
  std::vector<std::string> words;
  for (const RE2* pattern : {&p.status, &p.nextEpisode, &p.network}) {
    std::string word = requiredPrefix(pattern->pattern());
    if (word.empty()) return std::nullopt;
    words.push_back(std::move(word));
  }
  return words;
}

std::string labelSearch(const RE2& pattern, const MetaSources& sources, std::size_t maxCharacters) {
  // The group is whole characters (the matcher reads UTF-8), so it is cut before a lead byte.
  auto kept = [maxCharacters](std::string_view value) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < value.size(); ++at) {
      if ((static_cast<unsigned char>(value[at]) & 0xC0) != 0x80 && characters++ == maxCharacters)
        return cutAtNextLabel(value.substr(0, at));
    }
    return cutAtNextLabel(value);
  };
  // A page has hundreds of lines and a label is on one of them: a line without the label's
  // word is passed over without starting the matcher.
  const std::string word = requiredPrefix(pattern.pattern());
  for (const auto& line : sources.lines) {
    if (!word.empty() && !contains(line, word)) continue;
    if (auto value = firstGroup(pattern, line)) return kept(*value);
  }
  if (auto value = pageSearch(pattern, sources.pageText)) return kept(*value);
  return {};
}

void fillMeta(const MetaSources& sources, Detail& detail) {
  const Patterns& p = patterns();
  const std::string& page = sources.pageText;

  if (auto minutes = pageSearch(p.duration, page)) {
    detail.Duration = toLatinDigits(trimSpace(*minutes)) + " min";
  }
  if (auto date = pageSearch(p.releaseDate, page))
    detail.ReleaseDate = trimSpace(toLatinDigits(*date));
  if (auto date = pageSearch(p.publishDate, page))
    detail.PublishDate = trimSpace(toLatinDigits(*date));
  if (auto rating = pageSearch(p.ageRating, page)) detail.AgeRating = trimSpace(*rating);

  if (auto status = labelSearch(p.status, sources, 80); !status.empty()) {
    detail.Status = toLatinDigits(status);
  }
  if (auto next = labelSearch(p.nextEpisode, sources, 120); !next.empty()) {
    detail.NextEpisode = toLatinDigits(next);
  }
  if (auto network = labelSearch(p.network, sources, 100); !network.empty()) {
    detail.Network = toLatinDigits(network);
  }

  if (detail.AgeRating.empty() && sources.ageDesText) {
    std::string rating(trimSpace(removeAll(*sources.ageDesText, "Age")));
    if (!rating.empty() && rating.size() <= 10) detail.AgeRating = std::move(rating);
  }
  if (detail.Status.empty() && sources.vazzitText) {
    std::string status(trimSpace(*sources.vazzitText));
    std::size_t length = characterCount(status);
    if (length >= 1 && length <= 30) detail.Status = std::move(status);
  }

  if (std::string country = countryOf(sources); !country.empty()) detail.Country = country;
  if (auto actors = actorsOf(sources); !actors.empty()) detail.Actors = std::move(actors);
}

}  // namespace lumaro::catalog
