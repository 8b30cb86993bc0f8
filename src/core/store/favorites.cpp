/*
 * Keeps the favourites list in memory, converts entries to and from JSON, and loads and saves the
 * list's file. One decoding routine serves two modes: lenient for the file, where a key of the
 * wrong type only leaves its field empty, and strict for an "add" payload, where it rejects the
 * whole value. Each function here reads or changes the list only inside the list's `with` call.
 * Saving takes the writer's stamp and the JSON text inside that same call, so stamps follow the
 * order in which the list changed.
 */
#include "core/store/favorites.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/base/files.h"
#include "core/store/store_file.h"

namespace lumaro::store {

// The key names match the ones decodeFavorite reads, so a saved entry loads back with the same
// fields.
void to_json(Json& out, const FavoriteItem& item) {
  out = Json::object();
  out["id"] = item.ID;
  out["title"] = item.Title;
  out["quality"] = item.Quality;
  out["is_series"] = item.IsSeries;
  out["cover"] = item.Cover;
  out["cover_uri"] = item.CoverURI;
  out["added_at"] = item.AddedAt;
}

namespace {

// Decodes a favourite. With `strict`, a key of the wrong type fails the whole value (an "add"
// payload); without, the field stays empty and the rest is kept (the file).
std::optional<FavoriteItem> decodeFavorite(const Json& value, bool strict) {
  // A JSON null decodes as an empty favourite even in strict mode, not as a failure, as does an
  // object with none of the known keys.
  if (value.is_null()) return FavoriteItem{};
  if (!value.is_object()) return std::nullopt;
  FavoriteItem item;
  bool ok = true;
  // A missing or null key leaves the field untouched; only a present key of another type marks the
  // value bad.
  auto text = [&](const char* key, std::string& field) {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return;
    if (it->is_string()) {
      field = it->get<std::string>();
    } else {
      ok = false;
    }
  };
  text("id", item.ID);
  text("title", item.Title);
  text("quality", item.Quality);
  text("cover", item.Cover);
  text("cover_uri", item.CoverURI);
  if (auto it = value.find("is_series"); it != value.end() && !it->is_null()) {
    if (it->is_boolean()) {
      item.IsSeries = it->get<bool>();
    } else {
      ok = false;
    }
  }
  if (auto it = value.find("added_at"); it != value.end() && !it->is_null()) {
    // Whatever int64Of refuses counts as a wrong type, like a non-string text key.
    if (auto number = int64Of(*it)) {
      item.AddedAt = *number;
    } else {
      ok = false;
    }
  }
  // In lenient mode a bad field just stays at its default: {"id":"a","is_series":"yes"} loads with
  // IsSeries false, while strict mode rejects it.
  if (strict && !ok) return std::nullopt;
  return item;
}

// Wall-clock nanoseconds since the epoch, the unit AddedAt is stored in.
std::int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::optional<FavoriteItem> favoriteFromJSON(const Json& value) {
  return decodeFavorite(value, /*strict=*/false);
}

std::optional<FavoriteItem> favoriteFromPayload(const Json& value) {
  return decodeFavorite(value, /*strict=*/true);
}

void loadFavorites(FavoriteList& favorites, const std::filesystem::path& file) {
  favorites.with([&](std::vector<FavoriteItem>& list) {
    // The list is cleared first, so a missing or unparsable file, or one whose top level is not an
    // array, leaves it empty; the file is read while the lock is held.
    list.clear();
    auto parsed = readStoreJSON(file);
    if (!parsed || !parsed->is_array()) return;
    for (const Json& entry : *parsed) {
      // An entry that is not an object loads as an empty favourite, as a value of the wrong
      // type inside an entry loads as an empty field: the rest of the file still loads.
      list.push_back(favoriteFromJSON(entry).value_or(FavoriteItem{}));
    }
  });
}

SaveTicket saveFavorites(FavoriteList& favorites, StoreWriter& writer) {
  // The stamp and the text come from the same locked call, so a later change always gets a larger
  // stamp and the writer never lets an older list replace a newer one.
  auto [stamp, text] = favorites.with([&](const std::vector<FavoriteItem>& list) {
    Json array = Json::array();
    for (const FavoriteItem& item : list)
      array.push_back(item);
    return std::pair(writer.stamp(), toIndentedJSON(array));
  });
  // The ticket keeps a pointer to `writer`, which must outlive any wait on it.
  return {&writer, writer.save(stamp, std::move(text))};
}

namespace {

// The lambda captures the view, not a copy of the string, so `id` must outlive it; every use here
// ends inside the calling function.
auto withId(std::string_view id) {
  return [id](const FavoriteItem& entry) { return entry.ID == id; };
}

}  // namespace

bool isFavorite(FavoriteList& favorites, std::string_view id) {
  return favorites.with(
      [&](const std::vector<FavoriteItem>& list) { return std::ranges::any_of(list, withId(id)); });
}

bool addFavorite(FavoriteList& favorites, FavoriteItem item) {
  // The item is stamped before the lock is taken, even when its id turns out to be a duplicate;
  // the stamp is then dropped along with the item.
  item.AddedAt = nowNanoseconds();
  return favorites.with([&](std::vector<FavoriteItem>& list) {
    // Ids are compared exactly, so an empty id is an id like any other and a second favourite with
    // an empty id is refused.
    if (std::ranges::any_of(list, withId(item.ID))) return false;
    list.push_back(std::move(item));
    return true;
  });
}

bool removeFavorite(FavoriteList& favorites, std::string_view id) {
  return favorites.with([&](std::vector<FavoriteItem>& list) {
    // Only the first match is erased; addFavorite keeps ids unique, but loading does not, so a
    // file with repeated ids leaves the later copies in place.
    auto it = std::ranges::find_if(list, withId(id));
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  });
}

void setFavoriteCover(FavoriteList& favorites, std::string_view id, const std::string& path) {
  favorites.with([&](std::vector<FavoriteItem>& list) {
    auto it = std::ranges::find_if(list, withId(id));
    // A favourite removed in the meantime is skipped silently; with repeated ids, only the first
    // gets the cover.
    if (it != list.end()) it->Cover = path;
  });
}

}  // namespace lumaro::store
