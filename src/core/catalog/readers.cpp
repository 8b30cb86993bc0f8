#include "core/catalog/anime.h"
#include "core/catalog/dispatch.h"
#include "core/catalog/f2m.h"
#include "core/catalog/iran.h"

namespace lumaro::catalog {

const SiteReaders& defaultReaders() {
  static const SiteReaders readers{
      .f2m = {browseF2M, searchF2M, detailF2M},
      .iran = {browseIran, searchIran, detailIran},
      // Anime mode has no genre filter: the genre chosen in the page is not passed on.
      .anime = {[](Services& ctx, long long page, const std::string&, std::stop_token stop) {
                  return browseAnime(ctx, page, stop);
                },
                [](Services& ctx, const std::string& query, const std::string&,
                   std::stop_token stop) { return searchAnime(ctx, query, stop); },
                detailAnime},
  };
  return readers;
}

}  // namespace lumaro::catalog
