// Arbitrary bytes as each of the four store files (settings, download history, favourites,
// running and failed downloads),
// loaded through the program's own loaders. Nothing may crash; whatever loads is saved in the
// file form, and that form loads back to the same records.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_home.h"
#include "fuzz_target.h"

#include "core/app/app_context.h"
#include "core/downloads/active_file.h"
#include "core/json/json.h"
#include "core/store/favorites.h"
#include "core/store/history.h"
#include "core/store/settings.h"

namespace {

using namespace lumaro;

// Plain writes: the loaders are what is fuzzed, not the atomic replacement (which syncs).
void putFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string settingsText(app::AppContext& ctx) {
  return ctx.store().with([](const store::StoreState& state) {
    return toIndentedJSON(store::toFileJSON(state.config));
  });
}

std::string historyItemsJSON(app::AppContext& ctx) {
  return ctx.store().with([](const store::StoreState& state) {
    Json items = Json::array();
    for (const auto& item : state.history.items)
      items.push_back(item);
    return toJSON(items);
  });
}

std::string historyText(app::AppContext& ctx) {
  return ctx.store().with(
      [](const store::StoreState& state) { return store::historyFileText(state.history); });
}

std::string favoritesText(app::AppContext& ctx) {
  return ctx.favorites().with([](const std::vector<store::FavoriteItem>& list) {
    Json array = Json::array();
    for (const auto& item : list)
      array.push_back(item);
    return toIndentedJSON(array);
  });
}

// The running and failed downloads loaded from the file, in the file form.
std::string activeText(app::AppContext& ctx) {
  ctx.downloads().with([](auto& items) { items.clear(); });
  downloads::loadActiveDownloads(ctx.downloadServices());
  return ctx.downloads().with([](const std::map<std::string, downloads::DownloadItem>& items) {
    std::vector<downloads::DownloadItem> list;
    for (const auto& [id, item] : items)
      list.push_back(item);
    return downloads::activeFileText(list);
  });
}

}  // namespace

LUMARO_FUZZ_TARGET(store_files) {
  app::AppContext& ctx = fuzz::fuzzHome().context();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  putFile(ctx.configPath(), bytes);
  store::loadConfig(ctx.store(), ctx.configPath(), store::Config::defaults(ctx.home()));
  std::string settings = settingsText(ctx);
  LUMARO_FUZZ_CHECK(parseJSON(settings).has_value());
  putFile(ctx.configPath(), settings);
  store::loadConfig(ctx.store(), ctx.configPath(), store::Config::defaults(ctx.home()));
  LUMARO_FUZZ_CHECK(settingsText(ctx) == settings);

  putFile(ctx.files().history(), bytes);
  store::loadHistory(ctx.store(), ctx.files().history());
  std::string items = historyItemsJSON(ctx);
  std::string history = historyText(ctx);
  LUMARO_FUZZ_CHECK(parseJSON(history).has_value());
  putFile(ctx.files().history(), history);
  store::loadHistory(ctx.store(), ctx.files().history());
  LUMARO_FUZZ_CHECK(historyItemsJSON(ctx) == items);

  putFile(ctx.files().favorites(), bytes);
  store::loadFavorites(ctx.favorites(), ctx.files().favorites());
  std::string favorites = favoritesText(ctx);
  LUMARO_FUZZ_CHECK(parseJSON(favorites).has_value());
  putFile(ctx.files().favorites(), favorites);
  store::loadFavorites(ctx.favorites(), ctx.files().favorites());
  LUMARO_FUZZ_CHECK(favoritesText(ctx) == favorites);

  putFile(ctx.files().activeDownloads(), bytes);
  std::string active = activeText(ctx);
  LUMARO_FUZZ_CHECK(parseJSON(active).has_value());
  putFile(ctx.files().activeDownloads(), active);
  LUMARO_FUZZ_CHECK(activeText(ctx) == active);
  return 0;
}
