/*
 * Gives every reader the same compiled patterns, built on first use, and reads group 1 of a
 * pattern's first match.
 */
#include "core/catalog/patterns.h"

namespace lumaro::catalog {

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

std::optional<std::string> firstGroup(const RE2& pattern, std::string_view text) {
  re2::StringPiece group;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &group)) {
    return std::nullopt;
  }
  return std::string(group.data(), group.size());
}

}  // namespace lumaro::catalog
