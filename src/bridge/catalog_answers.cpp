#include "bridge/answers.h"
#include "core/covers/cover_backfill.h"

namespace lumaro::bridge {

std::string browseAnswer(app::AppContext& app, long long page, const std::string& genre,
                         std::stop_token stop) {
  return catalog::toJSON(catalog::browseCatalog(app.catalogServices(), page, genre, stop));
}

std::string searchAnswer(app::AppContext& app, const std::string& query, const std::string& genre,
                         std::stop_token stop) {
  return catalog::toJSON(catalog::searchCatalog(app.catalogServices(), query, genre, stop));
}

std::string detailAnswer(app::AppContext& app, const std::string& id, std::stop_token stop,
                         const catalog::SiteReaders& readers) {
  if (id.empty()) return "{}";
  if (auto cached = app.detailCache().get(id)) return catalog::toJSON(*cached);
  auto entry = catalog::readAndStoreDetail(app.catalogServices(), id, stop, readers);
  if (!entry) {
    app.logMsg("Detail error: " + entry.error().message);
    return "{}";
  }
  // A title read afresh lends its cover to finished downloads that still have none.
  covers::Services& covers = app.coverServices();
  app.tasks().spawn(
      [&covers, id, detail = *entry](std::stop_token) {
        covers::backfillCovers(covers, id, detail->Title, detail->Image);
      },
      "cover");
  return catalog::toJSON(**entry);
}

}  // namespace lumaro::bridge
