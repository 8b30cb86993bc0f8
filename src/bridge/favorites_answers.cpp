/*
 * Answers the page's favourites requests by action. Adding parses the payload, stores the item
 * without its remote image address, saves the list and, when the item was appended and had an
 * image, starts a background cover download. Listing inlines each cover from the cover cache.
 * Check and remove work on one ID, and every failure comes back as an error answer.
 */
#include <algorithm>

#include "bridge/answers.h"
#include "core/covers/covers.h"
#include "core/store/favorites.h"

namespace lumaro::bridge {

namespace {

std::string addFavorite(app::AppContext& app, std::string_view payload) {
  // One error covers both a payload that is not JSON and one that decodes without an ID.
  const Error badPayload{"bad favorite payload", ErrorCode::invalid_argument};
  auto parsed = parseJSON(payload);
  if (!parsed) return errorAnswer(app, badPayload);
  auto decoded = store::favoriteFromPayload(*parsed);
  if (!decoded || decoded->ID.empty()) return errorAnswer(app, badPayload);
  store::FavoriteItem item = std::move(*decoded);
  // The page sends the remote image address; the file keeps only the offline copy's path.
  std::string imageURL = std::exchange(item.CoverURI, {});
  std::string id = item.ID;
  std::string title = item.Title;

  // The list is saved whatever addFavorite returned; the cover is fetched only when it returned
  // true.
  bool appended = store::addFavorite(app.favorites(), std::move(item));
  store::saveFavorites(app.favorites(), app.writers().favorites);
  if (appended && !imageURL.empty()) {
    covers::Services& covers = app.coverServices();
    // id and imageURL are captured by value because the answer returns before the download ends;
    // covers is captured by reference, and the context's destructor waits for tasks.
    app.tasks().spawn([&covers, id, imageURL](
                          std::stop_token) { covers::saveFavoriteCover(covers, id, imageURL); },
                      "cover");
  }
  app.logMsg("Favorite added: " + title);
  return toJSON(Json{{"favorite", true}, {"status", "ok"}});
}

std::string listFavorites(app::AppContext& app) {
  std::vector<store::FavoriteItem> copy = app.favorites().copy();
  // Reversed, so the answer runs from the end of the stored list back to its start.
  std::reverse(copy.begin(), copy.end());
  Json answer = Json::array();
  for (store::FavoriteItem& item : copy) {
    // Each cover address is rebuilt from the cached offline copy, since add cleared the remote
    // address before storing.
    item.CoverURI = covers::coverDataURI(app.coverCache(), item.Cover);
    answer.push_back(item);
  }
  return toJSON(answer);
}

std::string removeFavorite(app::AppContext& app, std::string_view id) {
  if (!store::removeFavorite(app.favorites(), id)) {
    return errorAnswer(app, Error{"no favorite " + std::string(id), ErrorCode::not_found});
  }
  store::saveFavorites(app.favorites(), app.writers().favorites);
  app.logMsg("Favorite removed: " + std::string(id));
  return toJSON(Json{{"favorite", false}, {"status", "ok"}});
}

}  // namespace

std::string favoritesAnswer(app::AppContext& app, std::string_view action, std::string_view id,
                            std::string_view payload) {
  if (action == "add") return addFavorite(app, payload);
  if (action == "list") return listFavorites(app);
  if (action == "check") return toJSON(Json{{"favorite", store::isFavorite(app.favorites(), id)}});
  if (action == "remove") return removeFavorite(app, id);
  return errorAnswer(app, Error{"unknown action", ErrorCode::invalid_argument});
}

}  // namespace lumaro::bridge
