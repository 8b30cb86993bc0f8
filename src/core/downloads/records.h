#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "core/app/guarded.h"
#include "core/json/json.h"

namespace lumaro::downloads {

inline constexpr const char* kStatusDownloading = "downloading";
inline constexpr const char* kStatusFailed = "failed";
inline constexpr const char* kStatusCompleted = "completed";

// One download as the page sees it: a running or failed transfer, or a finished one from the
// history list.
struct DownloadItem {
  std::string ID;  // 8 lower-case hexadecimal digits
  std::string Title;
  std::string URL;
  std::string Path;
  std::string Status;
  double Progress = 0;
  std::string InfoStr;
  std::int64_t Downloaded = 0;
  std::int64_t TotalSize = 0;  // -1 when the server gave no length
  bool IsActive = false;
  std::string Filepath;  // history entries only
  std::string Cover;     // a data URI
  bool Pinned = false;
  std::string Date;

  // Never sent to the page.
  std::stop_source cancel{std::nostopstate};
  std::string pageURL;
  std::string movieID;
  std::string coverURL;
  std::chrono::system_clock::time_point startedAt{};  // first response of the current transfer
};

// One finished download, remembered across runs in the history file.
struct HistoryItem {
  std::string ID;
  std::string Title;
  std::string Genre;  // kept as read; entries made here leave it empty
  std::string Type;   // kept as read; entries made here leave it empty
  std::string Filepath;
  std::string Date;   // local time, "YYYY-MM-DD HH:MM:SS"
  std::string Cover;  // path of the cover file, or empty
  bool Pinned = false;
  std::int64_t PinnedAt = 0;  // nanoseconds since the Unix epoch; 0 when not pinned
};

// The history list. A list that never held an entry is written as null, one that was emptied
// as [], so the file tells a fresh install from a cleared history.
struct HistoryList {
  std::vector<HistoryItem> items;
  bool everFilled = false;

  void append(HistoryItem item) {
    items.push_back(std::move(item));
    everFilled = true;
  }
};

// The active downloads (running and failed), by download id, under the downloads lock.
using ActiveDownloads = Guarded<std::map<std::string, DownloadItem>>;

void to_json(Json& out, const DownloadItem& item);
void to_json(Json& out, const HistoryItem& item);

// The entries of a parsed history file. Entries are decoded leniently: a field of the wrong
// type stays empty and an element that is not an object gives an empty entry (its file never
// exists, so loading drops it). Anything but an array gives no entries.
std::vector<HistoryItem> historyItemsFromJSON(const Json& file);

// The bytes of the history file: the array indented by two spaces, or null for a list that
// never held an entry.
std::string historyFileText(const HistoryList& list);

}  // namespace lumaro::downloads
