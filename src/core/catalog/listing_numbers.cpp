#include "core/catalog/listing_numbers.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/catalog/text.h"

namespace lumaro::catalog {

std::optional<long long> wholeNumber(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

double scoreNumber(const std::string& text) {
  double value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(value) ? value : 0;
}

long long highestPageNumber(const html::Document& document,
                            std::initializer_list<std::string_view> blockSelectors,
                            std::string_view linkSelector) {
  static const RE2 pageLink(R"(/page/(\d+)/?)");
  long long total = 1;
  for (std::string_view selector : blockSelectors) {
    html::Selection block = document.find(selector).first();
    if (block.empty()) continue;
    for (const auto& link : block.find(linkSelector)) {
      if (auto number = wholeNumber(trimSpace(link.text()))) total = std::max(total, *number);
    }
    break;
  }
  if (total > 1) return total;
  for (const auto& link : document.find("a[href*='/page/']")) {
    std::string digits;
    if (!RE2::PartialMatch(link.attr("href"), pageLink, &digits)) continue;
    if (auto number = wholeNumber(digits)) total = std::max(total, *number);
  }
  return total;
}

}  // namespace lumaro::catalog
