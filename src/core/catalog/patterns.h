#pragma once

#include <re2/re2.h>

#include <optional>
#include <string>
#include <string_view>

namespace lumaro::catalog {

// Every regular expression of the catalogue readers, compiled once and shared read-only by
// all reader tasks. RE2 matches in linear time, so no page text can stall a reader, and its
// \d, \s and \b are ASCII-only: Persian digits are listed explicitly where they count.
struct Patterns {
  RE2 duration{R"((?:مدت\s*زمان|زمان)\s*[:：]\s*([0-9۰-۹]{1,3})\s*(?:دقیقه)?)"};
  RE2 releaseDate{R"(اکران\s*[:：]\s*([0-9۰-۹/\-]{4,12}))"};
  RE2 publishDate{R"(انتشار\s*[:：]\s*([0-9۰-۹/\-]{4,12}))"};
  RE2 countryFallback{R"(کشور\s*سازنده\s*[:：]?\s*)"};
  // The class between the two words holds white space and the zero-width non-joiner.
  RE2 ageRating{R"(رده[\s\x{200C}]*سنی\s*[:：]?\s*([A-Za-z0-9+\-]{1,10}))"};
  // A label's value runs to the end of its line, and labelSearch keeps as many characters as
  // it is told: a counted repeat here makes the matcher hundreds of states larger and slower on
  // every title page, and finds the same place.
  RE2 status{R"(وضعیت\s*[:：]\s*([^\n\r<]{2,}))"};
  RE2 nextEpisode{R"(قسمت\s*بعدی\s*[:：]\s*([^\n\r<]{2,}))"};
  RE2 network{R"(شبکه\s*[:：]\s*([^\n\r<]{2,}))"};
  RE2 actorsFallback{R"((?:ستارگان|بازیگران)\s*[:：]\s*([^\n\r]{3,200}))"};

  // Card links and scores on the default catalogue.
  RE2 seriesSlug{R"(/series/([^/?#]+))"};
  RE2 postId{R"(/(\d+)/)"};
  RE2 firstNumber{R"((\d+(?:\.\d+)?))"};
  RE2 percentage{R"(^\d{1,3}%$)"};

  // Each pattern once, for the check that they all compiled.
  template <class F>
  void forEach(F&& f) const {
    for (const RE2* re : {&duration, &releaseDate, &publishDate, &countryFallback, &ageRating,
                          &status, &nextEpisode, &network, &actorsFallback, &seriesSlug, &postId,
                          &firstNumber, &percentage}) {
      f(*re);
    }
  }
};

const Patterns& patterns();

// Group 1 of the first match of `pattern` in `text`, or nothing.
std::optional<std::string> firstGroup(const RE2& pattern, std::string_view text);

}  // namespace lumaro::catalog
