/*
 * Builds the downloads page's rows: activeDownloads copies the active map under its lock and sorts
 * the copies by startedAt, and downloadsList then appends, under the store lock, the history
 * entries historyOrder picks and orders, each made a completed row by historyDownloadItem.
 */
#include "core/downloads/download_list.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/base/files.h"

namespace lumaro::downloads {

std::vector<DownloadItem> activeDownloads(ActiveDownloads& downloads) {
  std::vector<DownloadItem> active =
      downloads.with([](const std::map<std::string, DownloadItem>& items) {
        std::vector<DownloadItem> copies;
        copies.reserve(items.size());
        for (const auto& [id, item] : items) {
          copies.push_back(item);
          copies.back().IsActive = true;
        }
        return copies;
      });
  // Sorted after the copy, so the downloads lock is held only while copying.
  std::sort(active.begin(), active.end(),
            [](const DownloadItem& a, const DownloadItem& b) { return a.startedAt > b.startedAt; });
  return active;
}

std::vector<std::size_t> historyOrder(
    const std::vector<store::HistoryItem>& history,
    const std::function<bool(const store::HistoryItem&)>& listed) {
  std::unordered_map<std::string_view, std::int64_t> pinnedAt;
  pinnedAt.reserve(history.size());
  for (const store::HistoryItem& entry : history)
    pinnedAt.insert_or_assign(entry.ID, entry.PinnedAt);
  std::vector<std::size_t> pinned;
  std::vector<std::size_t> unpinned;
  for (std::size_t i = 0; i < history.size(); ++i) {
    if (listed(history[i])) (history[i].Pinned ? pinned : unpinned).push_back(i);
  }
  std::stable_sort(pinned.begin(), pinned.end(), [&](std::size_t a, std::size_t b) {
    // Pinned at 9 sorts before pinned at 5; equal times keep history order through stable_sort.
    return pinnedAt[history[a].ID] > pinnedAt[history[b].ID];
  });
  std::stable_sort(unpinned.begin(), unpinned.end(),
                   [&](std::size_t a, std::size_t b) { return history[a].Date > history[b].Date; });
  pinned.insert(pinned.end(), unpinned.begin(), unpinned.end());
  return pinned;
}

DownloadItem historyDownloadItem(const store::HistoryItem& entry) {
  DownloadItem item;
  item.ID = entry.ID;
  item.Title = entry.Title;
  item.Filepath = entry.Filepath;
  item.Pinned = entry.Pinned;
  item.Date = entry.Date;
  item.Cover = entry.Cover;
  item.Status = kStatusCompleted;
  item.Progress = 100;
  return item;
}

std::vector<DownloadItem> downloadsList(Services& ctx) {
  // The downloads lock and the store lock are never held together: copy the active items
  // first, then read the history.
  std::vector<DownloadItem> list = activeDownloads(ctx.downloads);
  ctx.store.with([&](const store::StoreState& state) {
    const auto& history = state.history.items;
    for (std::size_t i : historyOrder(history, [](const store::HistoryItem& entry) {
           // Rows whose file is no longer an existing file are skipped, each check made while the
           // store lock is held.
           return base::isExistingFile(entry.Filepath);
         })) {
      list.push_back(historyDownloadItem(history[i]));
    }
  });
  return list;
}

}  // namespace lumaro::downloads
