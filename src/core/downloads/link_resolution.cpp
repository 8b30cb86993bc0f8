#include "core/downloads/link_resolution.h"

namespace lumaro::downloads {

std::string resolveDownloadLink(app::AppContext&, const std::string& link, std::stop_token) {
  // The UpTV link resolution plugs in here (catalog's resolveUptvURL); until it is part of the
  // build, every link is fetched as given.
  return link;
}

}  // namespace lumaro::downloads
