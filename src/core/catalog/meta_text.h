#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/patterns.h"
#include "core/catalog/records.h"

namespace lumaro::catalog {

// What the metadata of a title page is read from, gathered from its document.
struct MetaSources {
  std::string pageText;  // the text of the whole document
  // Short text blocks in document order (metaLines, where a repeat may stay), viewing the
  // page text above or text that outlives the sources.
  std::vector<std::string_view> lines;
  std::optional<std::string> ageDesText;      // text of the first ".agedes" element
  std::optional<std::string> vazzitText;      // text of the first ".vazzit2" element
  std::vector<std::string> countryLinkTexts;  // texts of the country links
  std::vector<std::string> actorLinkTexts;    // texts of the actor links
};

// Fills the running time, dates, age rating, series status, next episode, network, country
// and actors of `detail` from the label-and-value text of a title page. Fields that find
// nothing keep what the reader gave them. Never fails.
void fillMeta(const MetaSources& sources, Detail& detail);

// The value after the first label matching `pattern` (group 1), at most `maxCharacters` of it,
// cut at the next label: looked for line by line first, then in the whole page text; empty
// when nothing matches.
std::string labelSearch(const RE2& pattern, const MetaSources& sources,
                        std::size_t maxCharacters = std::string::npos);

// The words every match of fillMeta's label searches begins with, or nothing when a label
// pattern has no such word: a line without any of them is passed over by every search.
std::optional<std::vector<std::string>> labelWords();

}  // namespace lumaro::catalog
