/*
 * Turns site addresses into title text: the last path piece is taken from an address, and a slug's
 * hyphens become spaces before its words are capitalised.
 */
#include "core/catalog/url_text.h"

#include <algorithm>

#include "core/base/text.h"

namespace lumaro::catalog {

std::string titleFromSlug(std::string_view slug) {
  std::string words(slug);
  std::replace(words.begin(), words.end(), '-', ' ');
  return base::capitaliseWords(words);
}

std::string lastPathPiece(std::string_view address) {
  // Only one trailing slash is dropped, so "a/b//" gives an empty piece.
  if (address.ends_with('/')) address.remove_suffix(1);
  auto slash = address.rfind('/');
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

}  // namespace lumaro::catalog
