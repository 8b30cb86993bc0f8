#pragma once

#include <string>
#include <vector>

#include "core/downloads/records.h"
#include "core/downloads/services.h"

namespace lumaro::downloads {

// The list the page shows: the active downloads (newest first response first), then the pinned
// history entries (most recently pinned first), then the rest of the history (newest date
// first). History entries whose file is gone are left out.
std::vector<DownloadItem> downloadsList(Services& ctx);

}  // namespace lumaro::downloads
