#include "core/catalog/meta.h"

#include <unordered_set>

#include "core/catalog/meta_text.h"
#include "core/catalog/text.h"

namespace lumaro::catalog {

namespace {

std::vector<std::string> textsOf(const html::Selection& selection) {
  std::vector<std::string> texts;
  for (html::Selection element : selection)
    texts.push_back(element.text());
  return texts;
}

std::optional<std::string> firstText(const html::Document& document, std::string_view selector) {
  html::Selection first = document.find(selector).first();
  if (first.empty()) return std::nullopt;
  return first.text();
}

}  // namespace

std::vector<std::string> metaLines(const html::Document& document) {
  std::vector<std::string> lines;
  std::unordered_set<std::string> seen;
  for (html::Selection element : document.find("li, p, span, strong, div, td, dt, dd, h3, h4")) {
    // A block with many children is a container, not a line.
    if (element.childElementCount() >= 5) continue;
    std::string line = trimSpace(element.text());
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
