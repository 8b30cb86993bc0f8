/*
 * Routes catalogue requests to one of three site readers: browsing and searching go to the site
 * the settings' mode flags choose, title reads to the site the identifier's prefix names. Each
 * site answers with a SourcePage, which toBrowseResult moves into the BrowseResult that callers
 * see. readAndStoreDetail reads a title through getDetail, sorts its episodes, freezes it as a
 * shared const record and stores it in the detail cache.
 */
#include "core/catalog/dispatch.h"

#include <memory>

namespace lumaro::catalog {

namespace {

// Takes the page by value and moves its movie list out, so the list is not copied on the way to
// the caller.
BrowseResult toBrowseResult(SourcePage page) {
  return BrowseResult{std::move(page.movies), page.page, page.totalPages, page.failure};
}

}  // namespace

std::string_view sourceName(Source source) {
  switch (source) {
    case Source::iran:
      return "Iran";
    case Source::anime:
      return "Anime";
    case Source::f2m:
      break;
  }
  // Only f2m and any value outside the named ones reach here, so every path of the switch returns
  // a name.
  return "F2M";
}

const SiteReader& SiteReaders::of(Source source) const {
  switch (source) {
    case Source::iran:
      return iran;
    case Source::anime:
      return anime;
    case Source::f2m:
      break;
  }
  // As with sourceName, f2m and any unnamed value fall through to the default reader.
  return f2m;
}

Source modeSource(Services& ctx) {
  auto [iranMode, animeMode] = ctx.store.with([](const store::StoreState& state) {
    return std::pair{state.config.iranMode, state.config.animeMode};
  });
  if (iranMode) return Source::iran;
  if (animeMode) return Source::anime;
  return Source::f2m;
}

Source detailSource(std::string_view id) {
  if (id.starts_with("iran__")) return Source::iran;
  if (id.starts_with("anime__")) return Source::anime;
  return Source::f2m;
}

BrowseResult browseCatalog(Services& ctx, long long page, const std::string& genre,
                           std::stop_token stop, const SiteReaders& readers) {
  if (page < 1) page = 1;
  return toBrowseResult(readers.of(modeSource(ctx)).browse(ctx, page, genre, stop));
}

BrowseResult searchCatalog(Services& ctx, const std::string& query, const std::string& genre,
                           std::stop_token stop, const SiteReaders& readers) {
  return toBrowseResult(readers.of(modeSource(ctx)).search(ctx, query, genre, stop));
}

Result<Detail> getDetail(Services& ctx, const std::string& id, std::stop_token stop,
                         const SiteReaders& readers) {
  return readers.of(detailSource(id)).detail(ctx, id, stop);
}

Result<DetailCache::Entry> readAndStoreDetail(Services& ctx, const std::string& id,
                                              std::stop_token stop, const SiteReaders& readers) {
  auto detail = getDetail(ctx, id, stop, readers);
  // An error returns before the cache is touched, so a record stored earlier under this identifier
  // stays as it was.
  if (!detail) return std::unexpected(detail.error());
  // Sorting must happen here, before the record is wrapped as const and can no longer change.
  sortEpisodesStable(detail->EpisodeLinks);
  auto entry = std::make_shared<const Detail>(std::move(*detail));
  // Replaces any earlier record for the identifier; readers still holding the old entry keep their
  // copy alive.
  ctx.detailCache.set(id, entry);
  return entry;
}

}  // namespace lumaro::catalog
