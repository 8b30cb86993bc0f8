#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/html/document.h"

namespace lumaro::catalog {

// A whole decimal number (an optional "+" allowed); nothing for anything else or an overflow.
std::optional<long long> wholeNumber(std::string_view text);

// A plain decimal number such as "85" or "7.5" (no sign, exponent or blanks); nothing for
// anything else.
std::optional<double> decimalNumber(std::string_view text);

// A score read from page text: the number at its start ("7.4/10" gives 7.4); text that does not
// start with a finite number counts as 0. Read the same under every process locale.
double scoreNumber(std::string_view text);

// The highest page number of a listing: the numbered links of the first pagination block found
// (`blockSelectors` tried in order, `linkSelector` inside it), else any "/page/N" link on the
// page; 1 when there is none.
long long highestPageNumber(const html::Document& document,
                            std::initializer_list<std::string_view> blockSelectors,
                            std::string_view linkSelector);

}  // namespace lumaro::catalog
