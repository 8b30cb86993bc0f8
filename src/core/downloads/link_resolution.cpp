/*
 * Hands link resolution to the catalog's UpTV resolver, passing the stop token through.
 */
#include "core/downloads/link_resolution.h"

#include "core/catalog/uptv.h"

namespace lumaro::downloads {

std::string resolveDownloadLink(Services& ctx, const std::string& link, std::stop_token stop) {
  return catalog::resolveUptvURL(ctx.catalog, link, stop);
}

}  // namespace lumaro::downloads
