#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/guarded.h"
#include "core/json/json.h"

namespace lumaro::app {
class AppContext;
}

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

// ".lumaro_favorites.json" in the home folder.
std::filesystem::path favoritesPath(const app::AppContext& ctx);

// Replaces the list with the file's content; a missing or damaged file gives an empty list.
void loadFavorites(app::AppContext& ctx);
// Writes the whole list, replacing the file atomically; a write failure is ignored.
void saveFavorites(app::AppContext& ctx);

bool isFavorite(app::AppContext& ctx, std::string_view id);

// vexFavAction: "add", "list", "check" and "remove"; the JSON text of the answer.
std::string bridgeFavAction(app::AppContext& ctx, std::string_view action, std::string_view id,
                            std::string_view payload);

}  // namespace lumaro::store
