/*
 * Parses numbers from page text with std::from_chars, so the results do not depend on the process
 * locale, and finds a listing's page count. Listing readers pass their own pagination selectors to
 * highestPageNumber. It reads the numbered link texts with wholeNumber, and if those give nothing
 * above 1, it falls back to the digits in "/page/N" addresses.
 */
#include "core/catalog/listing_numbers.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/catalog/text.h"

namespace lumaro::catalog {

std::optional<long long> wholeNumber(std::string_view text) {
  // from_chars does not accept a leading '+', so it is removed first. "-3" still gives -3, and "+"
  // alone leaves empty text, which gives nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow makes from_chars report an error, and trailing text such as "12a" stops it early;
  // both give nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> decimalNumber(std::string_view text) {
  // A leading digit is required, which rejects signs, blanks and a leading '.'. The fixed format
  // stops "1e5" at the 'e', so the end check rejects it.
  if (text.empty() || !(text.front() >= '0' && text.front() <= '9')) return std::nullopt;
  double value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

double scoreNumber(std::string_view text) {
  // from_chars, never strtod: the desktop program adopts the user's locale, and under a
  // decimal-comma locale strtod stops at the "." of "7.4".
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  // The end is not checked, so trailing text is allowed: "7.4/10" gives 7.4.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return 0;
  // from_chars also accepts "inf" and "nan"; these count as 0.
  if (!std::isfinite(value)) return 0;
  return value;
}

long long highestPageNumber(const html::Document& document,
                            std::initializer_list<std::string_view> blockSelectors,
                            std::string_view linkSelector) {
  static const RE2 pageLink(R"(/page/(\d+)/?)");
  // Starting at 1 gives 1 for a page with no paging.
  long long total = 1;
  for (std::string_view selector : blockSelectors) {
    html::Selection block = document.find(selector).first();
    if (block.empty()) continue;
    for (const auto& link : block.find(linkSelector)) {
      // Non-numeric link texts such as "Next" are skipped: links "1", "2", "Next" and "5" give 5.
      if (auto number = wholeNumber(trimSpace(link.text()))) total = std::max(total, *number);
    }
    // Only the first block found is read, even when its links give no number.
    break;
  }
  // Otherwise every "/page/N" address is scanned, for example ".../page/12/" gives 12.
  if (total > 1) return total;
  for (const auto& link : document.find("a[href*='/page/']")) {
    std::string digits;
    if (!RE2::PartialMatch(link.attr("href"), pageLink, &digits)) continue;
    if (auto number = wholeNumber(digits)) total = std::max(total, *number);
  }
  return total;
}

}  // namespace lumaro::catalog
