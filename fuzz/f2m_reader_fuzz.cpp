// Arbitrary bytes as a page of the default catalogue: read it as a listing and as a title page,
// then write the records as the page would receive them. Nothing may crash, hang or read out
// of bounds, and every answer must stay valid JSON of the right shape.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/catalog/f2m.h"
#include "core/catalog/records.h"
#include "core/html/document.h"
#include "core/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumaro;
  using namespace lumaro::catalog;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = html::Document::parse(text);
  if (!document) return 0;

  ListingPage listing = f2mReadListing(*document, "http://127.0.0.1:1");
  if (listing.totalPages < 1 || listing.totalPages > 500) __builtin_trap();
  auto cards = parseJSON(toJSON(BrowseResult{listing.movies, 1, listing.totalPages}));
  if (!cards || !(*cards)["movies"].is_array()) __builtin_trap();

  Detail detail =
      f2mReadDetail(*document, "series__x", "http://127.0.0.1:1/series/x/", "http://127.0.0.1:1");
  sortEpisodesStable(detail.EpisodeLinks);
  auto record = parseJSON(toJSON(detail));
  if (!record || !(*record)["episode_links"].is_array() || !(*record)["is_series"].get<bool>()) {
    __builtin_trap();
  }
  if (record->at("downloads").size() != 2) __builtin_trap();
  return 0;
}
