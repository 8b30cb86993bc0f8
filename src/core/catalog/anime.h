#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/catalog/records.h"
#include "core/catalog/services.h"
#include "core/html/document.h"

// The Anime catalogue: listing pages of the site at `animeBase`, and title pages whose video
// files sit in directory listings on the file host `animeDirHost`. Identifiers are "anime__"
// followed by the title's slug.
namespace lumaro::catalog {

struct AnimeListing {
  std::vector<Movie> movies;
  long long totalPages = 1;
};

AnimeListing animeParseListDoc(const html::Document& document, std::string_view animeBase);
std::optional<Movie> animeExtractMovie(const html::Selection& article, std::string_view animeBase);

SourcePage browseAnime(Services& ctx, long long page, std::stop_token stop = {});
SourcePage searchAnime(Services& ctx, const std::string& query, std::stop_token stop = {});

// One directory listing linked from a title page: its quality label and absolute address.
struct DirRef {
  std::string qual;
  std::string href;
};

// The video files (".mkv" in double-quoted hrefs) of a listing fetched from `listingURL`, as
// absolute addresses in listing order; nothing when the listing's address does not parse.
std::optional<std::vector<std::string>> animeListingFiles(std::string_view listingURL,
                                                          std::string_view listingText);

// The episode number of a decoded file name: " - 07." first, then "EP108", then any run of two
// or three digits; "??" when there is none.
std::string animeEpisodeNumber(std::string_view fileName);

// The address of a title's page.
std::string animeDetailAddress(std::string_view animeBase, std::string_view id);

// Reads one directory listing: its text, or nothing when it could not be read.
using ListingReader = std::function<std::optional<std::string>(const DirRef&)>;

// Everything on a title page and in the directory listings `readListing` gives for it.
Detail animeReadDetail(const html::Document& document, const std::string& id,
                       std::string_view animeBase, std::string_view dirHost,
                       const ListingReader& readListing);

// Everything on a title page and in its directory listings. The only error is that of reading
// the title page.
Result<Detail> detailAnime(Services& ctx, const std::string& id, std::stop_token stop = {});

}  // namespace lumaro::catalog
