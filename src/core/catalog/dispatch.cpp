#include "core/catalog/dispatch.h"

#include <memory>

#include "core/downloads/cover_backfill.h"

namespace lumaro::catalog {

namespace {

std::string unavailable(Source source) {
  return "the " + std::string(sourceName(source)) + " catalogue is not part of this build";
}

BrowseResult toBrowseResult(SourcePage page) {
  return BrowseResult{std::move(page.movies), page.page, page.totalPages};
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
  return f2m;
}

Source modeSource(app::AppContext& ctx) {
  auto [iranMode, animeMode] = ctx.store().with([](const app::StoreState& state) {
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

BrowseResult browseCatalog(app::AppContext& ctx, long long page, const std::string& genre,
                           std::stop_token stop, const SiteReaders& readers) {
  if (page < 1) page = 1;
  Source source = modeSource(ctx);
  const SiteReader& reader = readers.of(source);
  if (!reader.browse) {
    ctx.logMsg("Browse error: " + unavailable(source));
    return BrowseResult{{}, page, 1};
  }
  return toBrowseResult(reader.browse(ctx, page, genre, stop));
}

BrowseResult searchCatalog(app::AppContext& ctx, const std::string& query, const std::string& genre,
                           std::stop_token stop, const SiteReaders& readers) {
  Source source = modeSource(ctx);
  const SiteReader& reader = readers.of(source);
  if (!reader.search) {
    ctx.logMsg("Browse error: " + unavailable(source));
    return BrowseResult{};
  }
  return toBrowseResult(reader.search(ctx, query, genre, stop));
}

Result<Detail> getDetail(app::AppContext& ctx, const std::string& id, std::stop_token stop,
                         const SiteReaders& readers) {
  Source source = detailSource(id);
  const SiteReader& reader = readers.of(source);
  if (!reader.detail) return fail(unavailable(source));
  return reader.detail(ctx, id, stop);
}

Result<DetailCache::Entry> readAndStoreDetail(app::AppContext& ctx, const std::string& id,
                                              std::stop_token stop, const SiteReaders& readers) {
  auto detail = getDetail(ctx, id, stop, readers);
  if (!detail) return std::unexpected(detail.error());
  sortEpisodesStable(detail->EpisodeLinks);
  auto entry = std::make_shared<const Detail>(std::move(*detail));
  ctx.detailCache().set(id, entry);
  return entry;
}

std::string detailAnswer(app::AppContext& ctx, const std::string& id, std::stop_token stop,
                         const SiteReaders& readers) {
  if (id.empty()) return "{}";
  if (auto cached = ctx.detailCache().get(id)) return toJSON(*cached);
  auto entry = readAndStoreDetail(ctx, id, stop, readers);
  if (!entry) {
    ctx.logMsg("Detail error: " + entry.error().message);
    return "{}";
  }
  // A title read afresh lends its cover to finished downloads that still have none.
  ctx.tasks().spawn(
      [&ctx, id, detail = *entry](std::stop_token) {
        downloads::backfillCovers(ctx, id, detail->Title, detail->Image);
      },
      "cover");
  return toJSON(**entry);
}

}  // namespace lumaro::catalog
