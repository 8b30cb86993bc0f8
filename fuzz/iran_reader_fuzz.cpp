// Arbitrary bytes as a page of the Iran catalogue: read it as a listing of each kind of category
// and as a title page, then write the records as the page would receive them. Nothing may
// crash, hang or read out of bounds; every answer stays valid JSON of the right shape.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_target.h"

#include "bridge/answers.h"
#include "core/catalog/iran.h"
#include "core/catalog/records.h"
#include "core/html/document.h"
#include "core/json/json.h"

LUMARO_FUZZ_TARGET(iran_reader) {
  using namespace lumaro;
  using namespace lumaro::catalog;
  constexpr std::string_view kBase = "http://127.0.0.1:1";
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = html::Document::parse(text);
  if (!document) return 0;

  for (std::string_view category : {"__movies__", "__series__", "Action", ""}) {
    IranListing listing = iranParseListDoc(*document, category, kBase);
    LUMARO_FUZZ_CHECK(listing.totalPages >= 1);
    for (const Movie& movie : listing.movies)
      LUMARO_FUZZ_CHECK(movie.ID.starts_with("iran__"));
    auto cards =
        parseJSON(lumaro::bridge::catalogJSON(BrowseResult{listing.movies, 1, listing.totalPages}));
    LUMARO_FUZZ_CHECK(cards && cards->is_object() &&
                      cards->value("movies", Json()).size() == listing.movies.size());
  }

  Detail detail = iranReadDetail(*document, "iran__x", kBase);
  sortEpisodesStable(detail.EpisodeLinks);
  LUMARO_FUZZ_CHECK(!detail.Title.empty());
  LUMARO_FUZZ_CHECK(detail.IsSeries ? detail.Downloads.empty() : detail.EpisodeLinks.empty());
  auto record = parseJSON(lumaro::bridge::catalogJSON(detail));
  LUMARO_FUZZ_CHECK(record && record->is_object() &&
                    record->value("episode_links", Json()).is_array());
  return 0;
}
