#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/guarded.h"
#include "core/json/json.h"
#include "core/store/store_writer.h"

namespace lumaro::store {

struct StoreState;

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

  bool operator==(const HistoryItem&) const = default;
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

void to_json(Json& out, const HistoryItem& item);

// The entries of a parsed history file. Entries are decoded leniently: a field of the wrong
// type stays empty and an element that is not an object gives an empty entry (its file never
// exists, so loading drops it). Anything but an array gives no entries.
std::vector<HistoryItem> historyItemsFromJSON(const Json& file);

// The bytes of the history file: the array indented by two spaces, or null for a list that
// never held an entry.
std::string historyFileText(const HistoryList& list);

// Replaces the history list with the file's entries whose files still exist. A missing or
// damaged file gives an empty list; the file itself is not rewritten.
void loadHistory(Guarded<StoreState>& store, const std::filesystem::path& file);

// Queues the history list for its file: the snapshot is stamped and taken under the store lock,
// so the file ends with the newest list; the writer replaces it atomically, so a crash never
// leaves half a list. A failed write keeps the list in memory; the ticket tells the outcome.
SaveTicket saveHistory(Guarded<StoreState>& store, StoreWriter& writer);

// Local time as "YYYY-MM-DD HH:MM:SS", the form of a history entry's date.
std::string historyDate(std::chrono::system_clock::time_point when);

}  // namespace lumaro::store
