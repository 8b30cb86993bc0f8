#pragma once

#include <string>
#include <vector>

#include "core/catalog/records.h"
#include "core/html/document.h"

namespace lumaro::catalog {

// The short, distinct text blocks of a page (list items, paragraphs, cells...), each a
// candidate line holding one label and its value.
std::vector<std::string> metaLines(const html::Document& document);

// Fills the metadata fields of `detail` (running time to actors) from a title page.
void extractMeta(const html::Document& document, Detail& detail);
// The same for a reader that already holds the page's whole text (document.text()).
void extractMeta(const html::Document& document, std::string pageText, Detail& detail);

}  // namespace lumaro::catalog
