#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/catalog/detail_cache.h"
#include "core/catalog/records.h"
#include "core/catalog/services.h"

namespace lumaro::catalog {

// The catalogue sites. The mode flags of the settings choose the one for browsing and
// searching; the form of an identifier chooses the one that reads its title.
enum class Source { f2m, iran, anime };

std::string_view sourceName(Source source);

// The operations of one site.
struct SiteReader {
  using Browse = SourcePage(Services&, long long page, const std::string& genre,
                            std::stop_token stop);
  using Search = SourcePage(Services&, const std::string& query, const std::string& genre,
                            std::stop_token stop);
  using Read = Result<Detail>(Services&, const std::string& id, std::stop_token stop);

  std::function<Browse> browse;
  std::function<Search> search;
  std::function<Read> detail;
};

struct SiteReaders {
  SiteReader f2m;
  SiteReader iran;
  SiteReader anime;

  const SiteReader& of(Source source) const;
};

// The readers of this build.
const SiteReaders& defaultReaders();

// The site the current mode browses and searches: Iran mode wins over Anime mode, neither
// means the default catalogue. The flags are read once, under the store lock.
Source modeSource(Services& ctx);

// The site that reads a title, by the identifier alone (not the mode), so a title opened in
// one mode can still be read after the mode changes.
Source detailSource(std::string_view id);

// One page of the current mode's catalogue; a page below 1 is served as page 1.
BrowseResult browseCatalog(Services& ctx, long long page, const std::string& genre,
                           std::stop_token stop = {},
                           const SiteReaders& readers = defaultReaders());

// Search results of the current mode's catalogue.
BrowseResult searchCatalog(Services& ctx, const std::string& query, const std::string& genre,
                           std::stop_token stop = {},
                           const SiteReaders& readers = defaultReaders());

// Reads a title with the reader its identifier names.
Result<Detail> getDetail(Services& ctx, const std::string& id, std::stop_token stop = {},
                         const SiteReaders& readers = defaultReaders());

// Reads a title, completes it (episodes sorted by season) and stores it in the detail cache.
Result<DetailCache::Entry> readAndStoreDetail(Services& ctx, const std::string& id,
                                              std::stop_token stop = {},
                                              const SiteReaders& readers = defaultReaders());

}  // namespace lumaro::catalog
