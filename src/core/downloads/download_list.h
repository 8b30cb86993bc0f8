#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/downloads/records.h"
#include "core/downloads/services.h"
#include "core/store/history.h"

namespace lumaro::downloads {

// The list the page shows: the active downloads (newest first response first), then the pinned
// history entries (most recently pinned first), then the rest of the history (newest date
// first). History entries whose file is gone are left out. Covers are file paths.
std::vector<DownloadItem> downloadsList(Services& ctx);

// Copies of the active downloads, marked active, newest first response first.
std::vector<DownloadItem> activeDownloads(ActiveDownloads& downloads);

// The positions in `history` of the entries `listed` keeps, in the order the list shows them:
// pinned entries first (most recently pinned first, by the last entry of each id), then the
// rest (newest date first); ties keep history order.
std::vector<std::size_t> historyOrder(const std::vector<store::HistoryItem>& history,
                                      const std::function<bool(const store::HistoryItem&)>& listed);

// A history entry as the page sees it: completed, at 100 %, its cover a file path.
DownloadItem historyDownloadItem(const store::HistoryItem& entry);

}  // namespace lumaro::downloads
