// Arbitrary bytes as a page of the default catalogue: read it as a listing and as a title page,
// then write the records as the page would receive them. Nothing may crash, hang or read out
// of bounds, and every answer must stay valid JSON of the right shape.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_target.h"

#include "bridge/answers.h"
#include "core/catalog/f2m.h"
#include "core/catalog/records.h"
#include "core/html/document.h"
#include "core/json/json.h"

LUMARO_FUZZ_TARGET(f2m_reader) {
  using namespace lumaro;
  using namespace lumaro::catalog;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = html::Document::parse(text);
  if (!document) return 0;

  ListingPage listing = f2mReadListing(*document, "http://127.0.0.1:1");
  LUMARO_FUZZ_CHECK(listing.totalPages >= 1 && listing.totalPages <= 500);
  auto cards =
      parseJSON(lumaro::bridge::catalogJSON(BrowseResult{listing.movies, 1, listing.totalPages}));
  LUMARO_FUZZ_CHECK(cards && cards->is_object() && cards->value("movies", Json()).is_array());

  Detail detail =
      f2mReadDetail(*document, "series__x", "http://127.0.0.1:1/series/x/", "http://127.0.0.1:1");
  sortEpisodesStable(detail.EpisodeLinks);
  auto record = parseJSON(lumaro::bridge::catalogJSON(detail));
  LUMARO_FUZZ_CHECK(record && record->is_object() && record->value("is_series", false) &&
                    record->value("episode_links", Json()).is_array() &&
                    record->value("downloads", Json()).size() == 2);
  return 0;
}
