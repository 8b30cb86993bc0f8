#include "core/downloads/download_list.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "core/base/files.h"
#include "core/covers/covers.h"

namespace lumaro::downloads {

std::vector<DownloadItem> downloadsList(Services& ctx) {
  // The downloads lock and the store lock are never held together: copy the active items
  // first, then read the history.
  std::vector<DownloadItem> active =
      ctx.downloads.with([](const std::map<std::string, DownloadItem>& items) {
        std::vector<DownloadItem> copies;
        copies.reserve(items.size());
        for (const auto& [id, item] : items) {
          copies.push_back(item);
          copies.back().IsActive = true;
        }
        return copies;
      });
  std::sort(active.begin(), active.end(),
            [](const DownloadItem& a, const DownloadItem& b) { return a.startedAt > b.startedAt; });

  std::vector<DownloadItem> pinned;
  std::vector<DownloadItem> unpinned;
  std::map<std::string, std::int64_t> pinnedAt;
  ctx.store.with([&](const store::StoreState& state) {
    for (const store::HistoryItem& entry : state.history.items) {
      if (!base::isExistingFile(entry.Filepath)) continue;
      DownloadItem item;
      item.ID = entry.ID;
      item.Title = entry.Title;
      item.Filepath = entry.Filepath;
      item.Pinned = entry.Pinned;
      item.Date = entry.Date;
      item.Cover =
          covers::coverDataURI(ctx.covers.cache, entry.Cover);  // takes only the cover-cache lock
      item.Status = kStatusCompleted;
      item.Progress = 100;
      (entry.Pinned ? pinned : unpinned).push_back(std::move(item));
    }
    for (const store::HistoryItem& entry : state.history.items)
      pinnedAt[entry.ID] = entry.PinnedAt;
  });
  std::stable_sort(pinned.begin(), pinned.end(), [&](const DownloadItem& a, const DownloadItem& b) {
    return pinnedAt[a.ID] > pinnedAt[b.ID];
  });
  std::stable_sort(unpinned.begin(), unpinned.end(),
                   [](const DownloadItem& a, const DownloadItem& b) { return a.Date > b.Date; });

  std::vector<DownloadItem> list = std::move(active);
  list.reserve(list.size() + pinned.size() + unpinned.size());
  for (auto* part : {&pinned, &unpinned}) {
    std::move(part->begin(), part->end(), std::back_inserter(list));
  }
  return list;
}

}  // namespace lumaro::downloads
