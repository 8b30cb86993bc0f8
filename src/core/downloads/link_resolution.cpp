#include "core/downloads/link_resolution.h"

#include "core/catalog/uptv.h"

namespace lumaro::downloads {

std::string resolveDownloadLink(app::AppContext& ctx, const std::string& link,
                                std::stop_token stop) {
  return catalog::resolveUptvURL(ctx, link, stop);
}

}  // namespace lumaro::downloads
