// Arbitrary bytes as pages of the Anime catalogue: a listing, a title page and the directory
// listings of the file host (the same bytes stand for each listing the title page links to).
// Nothing may crash, hang or read out of bounds; every file found is an absolute address, and
// every answer stays valid JSON of the right shape.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_target.h"

#include "bridge/answers.h"
#include "core/catalog/anime.h"
#include "core/catalog/records.h"
#include "core/html/document.h"
#include "core/json/json.h"

LUMARO_FUZZ_TARGET(anime_reader) {
  using namespace lumaro;
  using namespace lumaro::catalog;
  constexpr std::string_view kBase = "http://127.0.0.1:1";
  constexpr std::string_view kDirHost = "127.0.0.1:2";
  std::string_view text(reinterpret_cast<const char*>(data), size);

  for (std::string_view listingURL :
       {"http://127.0.0.1:2/?dir=Anime%2FFilm%20X%2F720p", "http://127.0.0.1:2/?dir=/a/../../b",
        "http://127.0.0.1:2/?dir="}) {
    auto files = animeListingFiles(listingURL, text);
    LUMARO_FUZZ_CHECK(files.has_value());
    if (!files) continue;
    for (const std::string& file : *files) {
      LUMARO_FUZZ_CHECK(file.starts_with("http://") || file.starts_with("https://"));
      LUMARO_FUZZ_CHECK(!animeEpisodeNumber(file).empty());
    }
  }

  auto document = html::Document::parse(text);
  if (!document) return 0;
  AnimeListing listing = animeParseListDoc(*document, kBase);
  LUMARO_FUZZ_CHECK(listing.totalPages >= 1);
  for (const Movie& movie : listing.movies)
    LUMARO_FUZZ_CHECK(movie.ID.starts_with("anime__"));
  auto cards =
      parseJSON(lumaro::bridge::catalogJSON(BrowseResult{listing.movies, 1, listing.totalPages}));
  LUMARO_FUZZ_CHECK(cards && cards->is_object() &&
                    cards->value("movies", Json()).size() == listing.movies.size());

  std::size_t listingsRead = 0;
  auto readListing = [&](const DirRef& ref) -> std::optional<std::string> {
    LUMARO_FUZZ_CHECK(ref.href.find(kDirHost) != std::string::npos);
    // A hostile page may link the same listing many times; each read costs a fetch in the
    // program, so a few are enough here.
    if (++listingsRead > 8) return std::nullopt;
    return std::string(text);
  };
  Detail detail = animeReadDetail(*document, "anime__x", kBase, kDirHost, readListing);
  LUMARO_FUZZ_CHECK(!detail.Title.empty());
  LUMARO_FUZZ_CHECK(detail.IsSeries ? detail.Downloads.empty() : detail.EpisodeLinks.empty());
  auto record = parseJSON(lumaro::bridge::catalogJSON(detail));
  LUMARO_FUZZ_CHECK(record && record->is_object() &&
                    record->value("episode_links", Json()).is_array());
  return 0;
}
