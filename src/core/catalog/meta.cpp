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

// The blocks a line is read from.
constexpr std::string_view kLineBlocks = "li, p, span, strong, div, td, dt, dd, h3, h4";

// Appends the line `element` gives: its trimmed text when it is a short block, not a
// container.
void appendLine(const html::Element& element, std::string_view pageText,
                std::vector<std::string_view>& lines) {
  // A block with many children is a container, not a line.
  if (element.childElementCount() >= 5) return;
  auto text = shortText(element, pageText);
  if (!text) return;
  std::string_view line = trimSpace(*text);
  if (!line.empty() && line.size() <= kMaxLineBytes) lines.push_back(line);
}

// The page's short text blocks in document order, repeats included, as views into `pageText`.
std::vector<std::string_view> candidateLines(const html::Document& document,
                                             std::string_view pageText) {
  std::vector<std::string_view> lines;
  document.find(kLineBlocks).forEach([&](const html::Element& element) {
    appendLine(element, pageText, lines);
  });
  return lines;
}

// The lines (pieces of `pageText`) around each place of a label word, in document order,
// repeats included: the only ones a label search can answer from. The words are looked for
// once in the whole text and the lines are read from the blocks around each place found, so the
// page's thousand blocks are never visited.
std::vector<std::string_view> linesWithLabelWords(const html::Document& document,
                                                  std::string_view pageText) {
  const auto words = labelWords();
  if (!words) return candidateLines(document, pageText);
  std::vector<std::size_t> places;
  for (const std::string& word : *words) {
    base::TextSearch search(word);
    for (std::size_t at = search.in(pageText); at != std::string_view::npos;
         at = search.in(pageText, at + 1))
      places.push_back(at);
  }
  std::vector<std::string_view> lines;
  document.holdingText(places, kLineBlocks).forEach([&](const html::Element& element) {
    appendLine(element, pageText, lines);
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
  sources.lines = linesWithLabelWords(document, pageText);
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
