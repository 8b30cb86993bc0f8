#pragma once

#include <string>
#include <vector>

#include "core/downloads/records.h"

namespace lumaro::app {
class AppContext;
}

namespace lumaro::downloads {

// The list the page shows: the active downloads (newest first response first), then the pinned
// history entries (most recently pinned first), then the rest of the history (newest date
// first). History entries whose file is gone are left out.
std::vector<DownloadItem> downloadsList(app::AppContext& ctx);

// vexDownloads: the JSON array of downloadsList ("null" if it cannot be written).
std::string bridgeDownloads(app::AppContext& ctx);

}  // namespace lumaro::downloads
