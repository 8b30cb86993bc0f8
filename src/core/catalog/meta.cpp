#include "core/catalog/meta.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>
#include <utility>

#include "core/catalog/meta_text.h"
#include "core/catalog/text.h"

namespace lumaro::catalog {

namespace {

// A longer block text is never a line or a value (it could only be one after trimming white
// space padding its edges by more than this), so a page of deeply nested large blocks costs
// time in proportion to its blocks, never to all the text below each of them.
constexpr std::size_t kMetaTextLimit = 2048;
constexpr std::size_t kMaxLineBytes = 220;

// The element's text as a view into `pageText` (the document's whole text), or nothing when it
// runs past the limit.
std::optional<std::string_view> shortText(const html::Element& element, std::string_view pageText) {
  html::TextSpan span = element.textSpan();
  if (span.length > kMetaTextLimit) return std::nullopt;
  return pageText.substr(span.offset, span.length);
}

// The page's short text blocks in document order, repeats included, as views into `pageText`.
std::vector<std::string_view> candidateLines(const html::Document& document,
                                             std::string_view pageText) {
  std::vector<std::string_view> lines;
  document.find("li, p, span, strong, div, td, dt, dd, h3, h4")
      .forEach([&](const html::Element& element) {
        // A block with many children is a container, not a line.
        if (element.childElementCount() >= 5) return;
        auto text = shortText(element, pageText);
        if (!text) return;
        std::string_view line = trimSpace(*text);
        if (!line.empty() && line.size() <= kMaxLineBytes) lines.push_back(line);
      });
  return lines;
}

// The lines (pieces of `pageText`) that hold a label's word: the only ones a label search can
// answer from. The words are looked for once in the whole text, and a line is kept when one of
// their places lies inside it, so the page's thousand lines are never searched one by one.
std::vector<std::string_view> linesWithLabelWords(std::vector<std::string_view> lines,
                                                  std::string_view pageText) {
  const auto words = labelWords();
  if (!words) return lines;
  std::vector<std::pair<std::size_t, std::size_t>> places;  // start and end, by start
  for (const std::string& word : *words) {
    base::TextSearch search(word);
    for (std::size_t at = search.in(pageText); at != std::string_view::npos;
         at = search.in(pageText, at + 1))
      places.emplace_back(at, at + word.size());
  }
  std::sort(places.begin(), places.end());
  std::erase_if(lines, [&](std::string_view line) {
    auto start = static_cast<std::size_t>(line.data() - pageText.data());
    auto end = start + line.size();
    for (auto it = std::lower_bound(places.begin(), places.end(), std::pair{start, std::size_t{0}});
         it != places.end() && it->first < end; ++it) {
      if (it->second <= end) return false;
    }
    return true;
  });
  return lines;
}

// Links to a country's page, and to a cast member's (every link whose address holds one of
// these), and a selector for both.
constexpr std::string_view kCountryAddressPart = "/country/";
constexpr std::array<std::string_view, 5> kCastAddressParts = {"/actors/", "/actor/", "/cast/",
                                                               "/cast-", "/stars/"};
constexpr std::string_view kPlaceAndCastLinks =
    "a[href*='/country/'], a[href*='/actors/'], a[href*='/actor/'], a[href*='/cast/'], "
    "a[href*='/cast-'], a[href*='/stars/']";

std::optional<std::string> firstText(const html::Document& document, std::string_view selector,
                                     std::string_view pageText) {
  std::optional<std::string> text;
  document.find(selector).first().forEach([&](const html::Element& element) {
    if (auto found = shortText(element, pageText)) text.emplace(*found);
  });
  return text;
}

}  // namespace

std::vector<std::string> metaLines(const html::Document& document) {
  const std::string pageText = document.text();
  std::vector<std::string> lines;
  std::unordered_set<std::string_view> seen;
  for (std::string_view line : candidateLines(document, pageText)) {
    if (seen.insert(line).second) lines.emplace_back(line);
  }
  return lines;
}

void extractMeta(const html::Document& document, Detail& detail) {
  extractMeta(document, document.text(), detail);
}

void extractMeta(const html::Document& document, std::string wholeText, Detail& detail) {
  MetaSources sources;
  sources.pageText = std::move(wholeText);
  const std::string_view pageText = sources.pageText;
  // The label search takes the first line that matches, so a repeated line changes nothing and
  // the lines stay views into the page text.
  sources.lines = linesWithLabelWords(candidateLines(document, pageText), pageText);
  sources.ageDesText = firstText(document, ".agedes", pageText);
  sources.vazzitText = firstText(document, ".vazzit2", pageText);
  // Country and cast links are found in one walk over the page's links and told apart after:
  // a page has hundreds of links and only a few of these.
  document.find(kPlaceAndCastLinks).forEach([&](const html::Element& link) {
    auto text = shortText(link, pageText);
    if (!text) return;
    std::string_view address = link.attr("href");
    if (contains(address, kCountryAddressPart)) sources.countryLinkTexts.emplace_back(*text);
    if (std::ranges::any_of(kCastAddressParts,
                            [&](std::string_view part) { return contains(address, part); }))
      sources.actorLinkTexts.emplace_back(*text);
  });
  fillMeta(sources, detail);
}

}  // namespace lumaro::catalog
