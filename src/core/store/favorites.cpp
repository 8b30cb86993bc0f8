#include "core/store/favorites.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/app/app_context.h"
#include "core/downloads/covers.h"
#include "core/store/store_file.h"

namespace lumaro::store {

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
  if (value.is_null()) return FavoriteItem{};
  if (!value.is_object()) return std::nullopt;
  FavoriteItem item;
  bool ok = true;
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
    if (it->is_number_integer() && !it->is_number_unsigned()) {
      item.AddedAt = it->get<std::int64_t>();
    } else if (it->is_number_unsigned() &&
               it->get<std::uint64_t>() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      item.AddedAt = static_cast<std::int64_t>(it->get<std::uint64_t>());
    } else {
      ok = false;
    }
  }
  if (strict && !ok) return std::nullopt;
  return item;
}

std::int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string addFavorite(app::AppContext& ctx, std::string_view payload) {
  static const std::string badPayload = toJSON(Json{{"error", "bad favorite payload"}});
  auto parsed = parseJSON(payload);
  if (!parsed) return badPayload;
  auto decoded = decodeFavorite(*parsed, /*strict=*/true);
  if (!decoded || decoded->ID.empty()) return badPayload;
  FavoriteItem item = std::move(*decoded);
  item.AddedAt = nowNanoseconds();
  std::string imageURL = std::move(item.CoverURI);
  item.CoverURI.clear();

  bool appended = ctx.favorites().with([&](std::vector<FavoriteItem>& list) {
    bool present = std::any_of(list.begin(), list.end(),
                               [&](const FavoriteItem& entry) { return entry.ID == item.ID; });
    if (!present) list.push_back(item);
    return !present;
  });
  saveFavorites(ctx);

  if (appended && !imageURL.empty()) {
    ctx.tasks().spawn(
        [&ctx, id = item.ID, imageURL](std::stop_token) {
          std::string path = downloads::saveCoverOffline(ctx, id, imageURL);
          if (path.empty()) return;
          ctx.favorites().with([&](std::vector<FavoriteItem>& list) {
            auto it = std::find_if(list.begin(), list.end(),
                                   [&](const FavoriteItem& entry) { return entry.ID == id; });
            if (it != list.end()) it->Cover = path;
          });
          saveFavorites(ctx);
        },
        "cover");
  }
  ctx.logMsg("Favorite added: " + item.Title);
  return toJSON(Json{{"favorite", true}, {"status", "ok"}});
}

std::string listFavorites(app::AppContext& ctx) {
  std::vector<FavoriteItem> copy = ctx.favorites().copy();
  std::reverse(copy.begin(), copy.end());
  Json answer = Json::array();
  for (FavoriteItem& item : copy) {
    item.CoverURI = downloads::coverDataURI(ctx, item.Cover);
    answer.push_back(item);
  }
  return toJSON(answer);
}

std::string removeFavorite(app::AppContext& ctx, std::string_view id) {
  ctx.favorites().with([&](std::vector<FavoriteItem>& list) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const FavoriteItem& entry) { return entry.ID == id; });
    if (it != list.end()) list.erase(it);
  });
  saveFavorites(ctx);
  ctx.logMsg("Favorite removed: " + std::string(id));
  return toJSON(Json{{"favorite", false}, {"status", "ok"}});
}

}  // namespace

std::optional<FavoriteItem> favoriteFromJSON(const Json& value) {
  return decodeFavorite(value, /*strict=*/false);
}

std::filesystem::path favoritesPath(const app::AppContext& ctx) {
  return ctx.homeFile(".lumaro_favorites.json");
}

void loadFavorites(app::AppContext& ctx) {
  ctx.favorites().with([&](std::vector<FavoriteItem>& list) {
    list.clear();
    auto file = readStoreJSON(favoritesPath(ctx));
    if (!file || !file->is_array()) return;
    for (const Json& entry : *file) {
      // An entry that is not an object loads as an empty favourite, as a value of the wrong
      // type inside an entry loads as an empty field: the rest of the file still loads.
      list.push_back(favoriteFromJSON(entry).value_or(FavoriteItem{}));
    }
  });
}

void saveFavorites(app::AppContext& ctx) {
  std::string text = ctx.favorites().with([](const std::vector<FavoriteItem>& list) {
    Json array = Json::array();
    for (const FavoriteItem& item : list)
      array.push_back(item);
    return toIndentedJSON(array);
  });
  (void)writeFileAtomic(favoritesPath(ctx), text);
}

bool isFavorite(app::AppContext& ctx, std::string_view id) {
  return ctx.favorites().with([&](const std::vector<FavoriteItem>& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const FavoriteItem& entry) { return entry.ID == id; });
  });
}

std::string bridgeFavAction(app::AppContext& ctx, std::string_view action, std::string_view id,
                            std::string_view payload) {
  if (action == "add") return addFavorite(ctx, payload);
  if (action == "list") return listFavorites(ctx);
  if (action == "check") return toJSON(Json{{"favorite", isFavorite(ctx, id)}});
  if (action == "remove") return removeFavorite(ctx, id);
  return toJSON(Json{{"error", "unknown action"}});
}

}  // namespace lumaro::store
