#include "core/catalog/dispatch.h"
#include "core/catalog/f2m.h"

namespace lumaro::catalog {

const SiteReaders& defaultReaders() {
  // The Iran and Anime catalogues join this table when their readers exist.
  static const SiteReaders readers{
      .f2m = {browseF2M, searchF2M, detailF2M},
  };
  return readers;
}

}  // namespace lumaro::catalog
