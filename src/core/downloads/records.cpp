/*
 * Converts download and history items to JSON objects and reads a history list back from JSON.
 * Reading takes each field only when it has the expected JSON type and otherwise keeps the item's
 * default, so a malformed entry loses only its bad fields.
 */
#include "core/downloads/records.h"

#include <limits>

namespace lumaro::downloads {

void to_json(Json& out, const DownloadItem& item) {
  out = Json::object();
  out["id"] = item.ID;
  out["title"] = item.Title;
  out["url"] = item.URL;
  out["path"] = item.Path;
  out["status"] = item.Status;
  out["progress"] = item.Progress;
  out["infoStr"] = item.InfoStr;
  out["downloaded_bytes"] = item.Downloaded;
  out["total_size"] = item.TotalSize;
  out["is_active"] = item.IsActive;
  // Empty filepath, cover and date are left out; the fields declared after Date are never written.
  if (!item.Filepath.empty()) out["filepath"] = item.Filepath;
  if (!item.Cover.empty()) out["cover"] = item.Cover;
  out["pinned"] = item.Pinned;
  if (!item.Date.empty()) out["date"] = item.Date;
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
  // A non-object entry still yields a default item, so the result keeps one item per array
  // element.
  if (!entry.is_object()) return item;
  auto text = [&](const char* key, std::string& field) {
    auto it = entry.find(key);
    if (it != entry.end() && it->is_string()) field = it->get<std::string>();
  };
  text("id", item.ID);
  text("title", item.Title);
  text("genre", item.Genre);
  text("type", item.Type);
  text("filepath", item.Filepath);
  text("date", item.Date);
  text("cover", item.Cover);
  if (auto it = entry.find("pinned"); it != entry.end() && it->is_boolean()) {
    item.Pinned = it->get<bool>();
  }
  if (auto it = entry.find("pinned_at"); it != entry.end()) {
    // Signed integers are taken as they are, unsigned ones only up to the int64 maximum, so 2^63
    // leaves PinnedAt at its default instead of wrapping negative.
    if (it->is_number_integer() && !it->is_number_unsigned()) {
      item.PinnedAt = it->get<std::int64_t>();
    } else if (it->is_number_unsigned() &&
               it->get<std::uint64_t>() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      item.PinnedAt = static_cast<std::int64_t>(it->get<std::uint64_t>());
    }
  }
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
  // An empty list that was never filled is written as "null"; one emptied after being filled is
  // written as "[]".
  if (list.items.empty() && !list.everFilled) return "null";
  Json array = Json::array();
  for (const HistoryItem& item : list.items)
    array.push_back(item);
  return toIndentedJSON(array);
}

}  // namespace lumaro::downloads
