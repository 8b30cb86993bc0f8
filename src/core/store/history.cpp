/*
 * Loads, decodes and saves the download history kept in the store state. Loading parses the file
 * outside the lock, keeps only entries whose file still exists, and swaps the result into the
 * state in one locked step. Saving renders the list to text under the store lock, together with
 * the writer's stamp. Decoding is lenient: each array element becomes an item, and missing or
 * wrong-typed fields stay empty.
 */
#include "core/store/history.h"

#include <ctime>
#include <limits>
#include <system_error>

#include "core/base/files.h"
#include "core/store/store_file.h"
#include "core/store/store_state.h"

namespace lumaro::store {

void loadHistory(Store& store, const std::filesystem::path& file) {
  HistoryList list;
  // The file is read before the lock is taken: nobody else uses the list during start-up, and
  // no lock is ever held across disk input.
  if (auto parsed = readStoreJSON(file)) {
    std::vector<HistoryItem> read = historyItemsFromJSON(*parsed);
    // everFilled follows what the file held, not what survives the existence check, so a file
    // whose entries were all deleted still writes [] rather than null.
    list.everFilled = !read.empty();
    for (HistoryItem& item : read) {
      if (base::isExistingFile(item.Filepath)) list.items.push_back(std::move(item));
    }
  }
  store.with([&](StoreState& state) { state.history = std::move(list); });
}

SaveTicket saveHistory(Store& store, StoreWriter& writer) {
  auto [stamp, text] = store.with([&](const StoreState& state) {
    return std::pair(writer.stamp(), historyFileText(state.history));
  });
  return {&writer, writer.save(stamp, std::move(text))};
}

std::string historyDate(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime_r is the POSIX reentrant form; the 32-byte buffer holds the 19 characters of the
  // format plus the terminator.
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void to_json(Json& out, const HistoryItem& item) {
  out = Json::object();
  out["id"] = item.ID;
  out["title"] = item.Title;
  out["genre"] = item.Genre;
  out["type"] = item.Type;
  out["filepath"] = item.Filepath;
  out["date"] = item.Date;
  out["cover"] = item.Cover;
  out["pinned"] = item.Pinned;
  out["pinned_at"] = item.PinnedAt;
}

namespace {

HistoryItem historyItemFromJSON(const Json& entry) {
  HistoryItem item;
  if (!entry.is_object()) return item;
  readText(entry, "id", item.ID);
  readText(entry, "title", item.Title);
  readText(entry, "genre", item.Genre);
  readText(entry, "type", item.Type);
  readText(entry, "filepath", item.Filepath);
  readText(entry, "date", item.Date);
  readText(entry, "cover", item.Cover);
  readFlag(entry, "pinned", item.Pinned);
  readInt64(entry, "pinned_at", item.PinnedAt);
  return item;
}

}  // namespace

std::vector<HistoryItem> historyItemsFromJSON(const Json& file) {
  std::vector<HistoryItem> items;
  if (!file.is_array()) return items;
  items.reserve(file.size());
  for (const Json& entry : file)
    items.push_back(historyItemFromJSON(entry));
  return items;
}

std::string historyFileText(const HistoryList& list) {
  // null only for a list that is empty and never held an entry; a list that was emptied writes [].
  if (list.items.empty() && !list.everFilled) return "null";
  Json array = Json::array();
  for (const HistoryItem& item : list.items)
    array.push_back(item);
  return toIndentedJSON(array);
}

}  // namespace lumaro::store
