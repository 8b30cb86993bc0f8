#include "core/app/app_context.h"

#include <cstdlib>

#include "core/downloads/history.h"
#include "core/net/http_client.h"
#include "core/store/store_file.h"

namespace lumaro::app {

EnvLookup processEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
  };
}

AppOptions AppOptions::fromProcess() {
  AppOptions options;
  options.env = processEnvironment();
  if (auto home = options.env("HOME")) options.home = *home;
  options.bases = SiteBases::fromEnvironment(options.env);
  return options;
}

AppContext::AppContext(AppOptions options)
    : home_(std::move(options.home)),
      bases_(std::move(options.bases)),
      env_(std::move(options.env)),
      log_(std::move(options.logSink)),
      store_(StoreState{store::Config::defaults(home_)}),
      httpClient_(std::make_unique<net::HttpClient>(*this, net::ClientOptions{})) {}

AppContext::~AppContext() {
  tasks_.stopAll();
  tasks_.waitIdle();
}

std::filesystem::path AppContext::homeFile(std::string_view name) const {
  if (home_.empty()) return std::filesystem::path(name);
  return home_ / name;
}

void AppContext::loadStores() {
  store::loadConfig(*this);
  downloads::loadHistory(*this);
  store::loadFavorites(*this);
  // Saves cut short by a crash leave their temporary files behind; nothing else removes them.
  for (const auto& path :
       {configPath(), downloads::historyPath(*this), store::favoritesPath(*this)})
    store::removeStaleTemporaries(path);
}

}  // namespace lumaro::app
