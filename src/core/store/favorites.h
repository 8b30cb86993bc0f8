#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/guarded.h"
#include "core/json/json.h"
#include "core/store/store_writer.h"

namespace lumaro::store {

// One favourite title.
struct FavoriteItem {
  std::string ID;
  std::string Title;
  std::string Quality;
  bool IsSeries = false;
  std::string Cover;         // path of the offline cover file, empty until it is saved
  std::string CoverURI;      // remote image address on "add", data URI in "list", empty in the file
  std::int64_t AddedAt = 0;  // nanoseconds since the Unix epoch
};

// The favourites in the order they were added, under the favourites lock.
using FavoriteList = Guarded<std::vector<FavoriteItem>>;

void to_json(Json& out, const FavoriteItem& item);
// Decodes one favourite: a key of the wrong type leaves its field empty, unknown keys are
// ignored. Nothing for a value that is not an object.
std::optional<FavoriteItem> favoriteFromJSON(const Json& value);
// Decodes a favourite sent to be added: like favoriteFromJSON, but a key of the wrong type
// fails the whole value.
std::optional<FavoriteItem> favoriteFromPayload(const Json& value);

// Replaces the list with the file's content; a missing or damaged file gives an empty list.
void loadFavorites(FavoriteList& favorites, const std::filesystem::path& file);
// Queues the whole list for its file (newest wins, replaced atomically); a failed write keeps
// the list in memory, and the ticket tells the outcome.
SaveTicket saveFavorites(FavoriteList& favorites, StoreWriter& writer);

bool isFavorite(FavoriteList& favorites, std::string_view id);
// Appends `item`, stamped with the time it was added, unless a favourite with its id is
// there already; whether it was appended.
bool addFavorite(FavoriteList& favorites, FavoriteItem item);
// Removes the favourite with `id`; whether there was one.
bool removeFavorite(FavoriteList& favorites, std::string_view id);
// Records the offline cover file of a favourite, if it is still in the list.
void setFavoriteCover(FavoriteList& favorites, std::string_view id, const std::string& path);

}  // namespace lumaro::store
