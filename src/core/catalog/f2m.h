#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/catalog/records.h"
#include "core/catalog/services.h"
#include "core/html/document.h"

// The default catalogue: its listing pages (cards, paging) and title pages (download links,
// episodes), read from the site at the `f2mBase` address.
namespace lumaro::catalog {

// The listing paths a browse reads for a genre key: "" both films and series, "__movies__",
// "__series__", or any other key as a genre slug.
std::vector<std::string> f2mBrowsePaths(const std::string& genre);
// The search paths for a genre key and an already escaped query. A key beginning with "__"
// other than the two listing keys searches everything.
std::vector<std::string> f2mSearchPaths(const std::string& genre, const std::string& escapedQuery);
// Page `page` (above 1) of a listing address: ".../movies/" gives ".../movies/page/2/".
std::string listingPageAddress(std::string_view listing, long long page);
// The title page of an identifier: "series__slug" or a numeric post id.
std::string f2mDetailAddress(std::string_view base, const std::string& id);

// One listing page: its cards and the highest page number its paging shows.
struct ListingPage {
  std::vector<Movie> movies;
  long long totalPages = 1;
};
// Nothing when the page could not be read (the error is logged).
std::optional<ListingPage> f2mScrapeList(Services& ctx, const std::string& url,
                                         std::stop_token stop = {});
// The cards and paging of a listing page already read.
ListingPage f2mReadListing(const html::Document& document, std::string_view base);

// One card of a listing, or nothing when it has no usable link or identifier.
std::optional<Movie> f2mExtractMovie(const html::Selection& card, std::string_view base);

SourcePage browseF2M(Services& ctx, long long page, const std::string& genre,
                     std::stop_token stop = {});
SourcePage searchF2M(Services& ctx, const std::string& query, const std::string& genre,
                     std::stop_token stop = {});

// Everything on a title page. The only error is that of reading the page.
Result<Detail> detailF2M(Services& ctx, const std::string& id, std::stop_token stop = {});
// The record of a title page already read from `pageURL`.
Detail f2mReadDetail(const html::Document& document, const std::string& id,
                     const std::string& pageURL, std::string_view base);

// The download links of one block, one per quality label; empty for a missing block.
LinkMap extractLinksFromDiv(const html::Selection& block);

// The episode a link points to, or nothing when it is no video file.
std::optional<Episode> episodeFromLink(std::string_view href);

}  // namespace lumaro::catalog
