#include "core/downloads/active_file.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/base/files.h"
#include "core/downloads/engine.h"
#include "core/downloads/naming.h"
#include "core/downloads/progress.h"
#include "core/store/history.h"
#include "core/store/store_file.h"

namespace lumaro::downloads {

namespace {

std::int64_t nanosecondsOf(std::chrono::system_clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

bool isDownloadId(std::string_view id) {
  return id.size() == 8 && std::ranges::all_of(id, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A stored map of ranges, [[start, end, done], ...]; none unless it covers the file exactly.
std::vector<Segment> segmentsFromJSON(const Json& list, std::int64_t total) {
  std::vector<Segment> segments;
  if (!list.is_array() || list.size() > kMaxSegments) return segments;
  for (const Json& triple : list) {
    if (!triple.is_array() || triple.size() != 3) return {};
    auto start = int64Of(triple[0]);
    auto end = int64Of(triple[1]);
    auto done = int64Of(triple[2]);
    if (!start || !end || !done) return {};
    segments.push_back({*start, *end, *done});
  }
  if (!isSegmentMapOf(segments, total)) return {};
  return segments;
}

// Whether every byte of the download is in its file at the final path: its length is the
// server's, and no part file says ranges are still being fetched.
bool isWholeAtFinalPath(const DownloadItem& item) {
  if (item.TotalSize <= 0) return false;
  std::error_code ec;
  if (!item.segments.empty() && std::filesystem::exists(partFilePath(item.Path), ec)) return false;
  const auto size = std::filesystem::file_size(item.Path, ec);
  return !ec && static_cast<std::int64_t>(size) == item.TotalSize;
}

std::optional<DownloadItem> interruptedFromJSON(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  DownloadItem item;
  using store::readInt64;
  using store::readText;
  readText(entry, "id", item.ID);
  readText(entry, "title", item.Title);
  readText(entry, "url", item.URL);
  readText(entry, "path", item.Path);
  readText(entry, "page_url", item.pageURL);
  readText(entry, "movie_id", item.movieID);
  readText(entry, "cover_url", item.coverURL);
  readText(entry, "cover_file", item.Cover);
  readText(entry, "etag", item.etag);
  readText(entry, "last_modified", item.lastModified);
  if (!isDownloadId(item.ID)) return std::nullopt;
  if (!item.URL.starts_with("http://") && !item.URL.starts_with("https://")) return std::nullopt;
  if (!isDownloadTargetPath(item.Path)) return std::nullopt;
  std::int64_t total = 0;
  std::int64_t started = 0;
  readInt64(entry, "total_size", total);
  readInt64(entry, "started_at", started);
  if (total >= -1) item.TotalSize = total;
  if (started > 0) {
    item.startedAt = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(started)));
  }
  if (auto segments = entry.find("segments"); segments != entry.end()) {
    item.segments = segmentsFromJSON(*segments, item.TotalSize);
  }
  item.Status = kStatusFailed;
  // A download that was running when the program ended was interrupted; a failed one keeps
  // what it failed of.
  item.failure = interruptedError();
  std::string code;
  readText(entry, "error", code);
  if (auto known = errorCodeFromName(code)) {
    std::int64_t status = 0;
    readInt64(entry, "http_status", status);
    readText(entry, "error_detail", item.failure->message);
    item.failure->code = *known;
    if (status >= 100 && status <= 999) item.failure->status = static_cast<long>(status);
  }
  return item;
}

}  // namespace

Json activeEntryJSON(const DownloadItem& item) {
  Json entry = Json::object();
  entry["id"] = item.ID;
  entry["title"] = item.Title;
  entry["url"] = item.URL;
  entry["path"] = item.Path;
  entry["page_url"] = item.pageURL;
  entry["movie_id"] = item.movieID;
  entry["cover_url"] = item.coverURL;
  entry["cover_file"] = item.Cover;
  entry["total_size"] = item.TotalSize;
  entry["downloaded_bytes"] = item.Downloaded;
  entry["started_at"] = nanosecondsOf(item.startedAt);
  entry["etag"] = item.etag;
  entry["last_modified"] = item.lastModified;
  // Only a download fetched in segments has the key, so a file of single downloads keeps the
  // shape it always had.
  // Only a failed download has the error keys.
  if (item.Status == kStatusFailed && item.failure) {
    entry["error"] = errorCodeName(item.failure->code);
    if (item.failure->status != 0) entry["http_status"] = item.failure->status;
    entry["error_detail"] = item.failure->message;
  }
  if (!item.segments.empty()) {
    Json ranges = Json::array();
    for (const Segment& s : item.segments)
      ranges.push_back(Json::array({s.start, s.end, s.done}));
    entry["segments"] = std::move(ranges);
  }
  return entry;
}

std::string activeFileText(const std::vector<DownloadItem>& items) {
  Json array = Json::array();
  for (const DownloadItem& item : items)
    array.push_back(activeEntryJSON(item));
  return toIndentedJSON(array);
}

std::vector<DownloadItem> interruptedDownloadsFromJSON(const Json& file) {
  std::vector<DownloadItem> items;
  if (!file.is_array()) return items;
  std::set<std::string> ids;
  for (const Json& entry : file) {
    auto item = interruptedFromJSON(entry);
    if (item && ids.insert(item->ID).second) items.push_back(std::move(*item));
  }
  return items;
}

store::SaveTicket saveActiveDownloads(Services& ctx) {
  store::StoreWriter& writer = ctx.writers.activeDownloads;
  std::uint64_t stamp = 0;
  std::vector<DownloadItem> items =
      ctx.downloads.with([&](const std::map<std::string, DownloadItem>& active) {
        stamp = writer.stamp();
        std::vector<DownloadItem> copies;
        copies.reserve(active.size());
        for (const auto& [id, item] : active)
          copies.push_back(item);
        return copies;
      });
  return {&writer, writer.save(stamp, activeFileText(items))};
}

void loadActiveDownloads(Services& ctx) {
  auto parsed = store::readStoreJSON(ctx.files.activeDownloads());
  if (!parsed) return;
  std::vector<DownloadItem> items = interruptedDownloadsFromJSON(*parsed);
  std::set<std::string> finished = ctx.store.with([](const store::StoreState& state) {
    std::set<std::string> ids;
    for (const store::HistoryItem& entry : state.history.items)
      ids.insert(entry.ID);
    return ids;
  });
  std::erase_if(items, [&](const DownloadItem& item) { return finished.contains(item.ID); });
  // A download whose every byte is at its final path (the program ended between moving the file
  // into place and writing the history) is finished, not fetched again.
  std::vector<store::HistoryItem> whole;
  std::erase_if(items, [&](const DownloadItem& item) {
    if (!isWholeAtFinalPath(item)) return false;
    store::HistoryItem entry;
    entry.ID = item.ID;
    entry.Title = item.Title;
    entry.Filepath = item.Path;
    entry.Date = store::historyDate(std::chrono::system_clock::now());
    if (std::filesystem::path(item.Cover).parent_path() == ctx.files.covers()) {
      entry.Cover = item.Cover;
    }
    whole.push_back(std::move(entry));
    return true;
  });
  for (DownloadItem& item : items) {
    std::error_code ec;
    auto size = std::filesystem::file_size(item.Path, ec);
    item.Downloaded = ec ? 0 : static_cast<std::int64_t>(size);
    // A download in segments counts the bytes its ranges have on disk in the part file.
    if (!item.segments.empty()) item.Downloaded = doneBytes(item.segments);
    item.Progress = progressPercent(item.Downloaded, item.TotalSize);
    // Only a file of the covers folder is read back into the row.
    if (std::filesystem::path(item.Cover).parent_path() != ctx.files.covers()) item.Cover.clear();
  }
  ctx.downloads.with([&](std::map<std::string, DownloadItem>& active) {
    for (DownloadItem& item : items)
      active.emplace(item.ID, std::move(item));
  });
  if (whole.empty()) return;
  ctx.store.with([&](store::StoreState& state) {
    for (store::HistoryItem& entry : whole) {
      ctx.log.logMsg("Download found complete: " + entry.Title);
      state.history.append(std::move(entry));
    }
  });
  (void)store::saveHistory(ctx.store, ctx.writers.history).wait();
  saveActiveDownloads(ctx);
}

}  // namespace lumaro::downloads
