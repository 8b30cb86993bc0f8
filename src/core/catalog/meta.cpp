#include "core/catalog/meta.h"

#include <optional>
#include <unordered_set>

#include "core/catalog/meta_text.h"
#include "core/catalog/text.h"

namespace lumaro::catalog {

namespace {

// Metadata lines and values are short, so a block's text is read only this far: on a page of
// deeply nested large blocks the reading costs time in proportion to the blocks, not to all
// the text below each of them. A longer text is never a line or a value (it could only be one
// after trimming white space padding its edges by more than this).
constexpr std::size_t kMetaTextLimit = 2048;

// The element's text, or nothing when it runs past the limit.
std::optional<std::string> shortText(const html::Selection& element) {
  std::string text = element.text(kMetaTextLimit + 1);
  if (text.size() > kMetaTextLimit) return std::nullopt;
  return text;
}

std::vector<std::string> textsOf(const html::Selection& selection) {
  std::vector<std::string> texts;
  for (html::Selection element : selection) {
    if (auto text = shortText(element)) texts.push_back(std::move(*text));
  }
  return texts;
}

std::optional<std::string> firstText(const html::Document& document, std::string_view selector) {
  html::Selection first = document.find(selector).first();
  if (first.empty()) return std::nullopt;
  return shortText(first);
}

}  // namespace

std::vector<std::string> metaLines(const html::Document& document) {
  std::vector<std::string> lines;
  std::unordered_set<std::string> seen;
  for (html::Selection element : document.find("li, p, span, strong, div, td, dt, dd, h3, h4")) {
    // A block with many children is a container, not a line.
    if (element.childElementCount() >= 5) continue;
    auto text = shortText(element);
    if (!text) continue;
    std::string line(trimSpace(*text));
    if (line.empty() || line.size() > 220 || !seen.insert(line).second) continue;
    lines.push_back(std::move(line));
  }
  return lines;
}

void extractMeta(const html::Document& document, Detail& detail) {
  MetaSources sources;
  sources.pageText = document.text();
  sources.lines = metaLines(document);
  sources.ageDesText = firstText(document, ".agedes");
  sources.vazzitText = firstText(document, ".vazzit2");
  sources.countryLinkTexts = textsOf(document.find("a[href*='/country/']"));
  sources.actorLinkTexts =
      textsOf(document.find("a[href*='/actors/'], a[href*='/actor/'], a[href*='/cast/'], "
                            "a[href*='/cast-'], a[href*='/stars/']"));
  fillMeta(sources, detail);
}

}  // namespace lumaro::catalog
