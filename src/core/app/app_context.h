#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/app/guarded.h"
#include "core/app/log.h"
#include "core/app/site_bases.h"
#include "core/app/task_runner.h"
#include "core/catalog/detail_cache.h"
#include "core/downloads/covers.h"
#include "core/downloads/records.h"
#include "core/net/proxy_reachability.h"
#include "core/store/favorites.h"
#include "core/store/settings.h"

namespace lumaro::net {
class HttpClient;
}

namespace lumaro::app {

// Looks up an environment variable: its value, or nothing when unset or empty.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

EnvLookup processEnvironment();

// Everything a context is built from. Tests fill it by hand (a temporary home folder, a
// capturing log sink, loopback site addresses); the program takes it from the process.
struct AppOptions {
  std::filesystem::path home;  // the user's home folder; empty means the working folder
  SiteBases bases = SiteBases::defaults();
  Log::Sink logSink = stdoutSink();
  EnvLookup env = [](const char*) { return std::optional<std::string>(); };

  static AppOptions fromProcess();
};

// What the store lock guards: the settings record and the history list.
struct StoreState {
  store::Config config;
  downloads::HistoryList history;
};

// All process-wide state of one program instance. Each piece has its own lock; a test builds a
// fresh context and nothing leaks between instances.
class AppContext {
 public:
  explicit AppContext(AppOptions options);
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;
  ~AppContext();

  const std::filesystem::path& home() const { return home_; }
  // A file in the home folder (or the bare name in the working folder when there is none).
  std::filesystem::path homeFile(std::string_view name) const;
  std::filesystem::path configPath() const { return homeFile(".lumaro_config.json"); }

  const SiteBases& bases() const { return bases_; }
  std::optional<std::string> env(const char* name) const { return env_(name); }

  void logMsg(std::string_view text) { log_.logMsg(text); }

  Guarded<StoreState>& store() { return store_; }
  TaskRunner& tasks() { return tasks_; }
  // The downloads lock: running and failed downloads. Never held together with the store lock.
  downloads::ActiveDownloads& downloads() { return downloads_; }
  // The favourites lock: the favourites list.
  store::FavoriteList& favorites() { return favorites_; }
  // The cover-cache lock, always the innermost lock.
  downloads::CoverCache& coverCache() { return coverCache_; }
  catalog::DetailCache& detailCache() { return detailCache_; }
  // The UpTV resolution lock: short download link to the file address it resolved to (a link
  // that could not be resolved maps to itself). Never cleared while the program runs.
  Guarded<std::unordered_map<std::string, std::string>>& uptvCache() { return uptvCache_; }
  // The shared HTTP client every page read, cover and update check goes through.
  net::HttpClient& httpClient() { return *httpClient_; }
  // The proxy reachability lock: the last proxy probe.
  Guarded<net::ProxyReachability>& proxyReachability() { return proxyReachability_; }
  // The extraction lock: the cancel function of the current live subtitle extraction, or none.
  Guarded<std::function<void()>>& subsExtraction() { return subsExtraction_; }

  // Loads every store from its file, in start-up order. Missing or damaged files give
  // defaults or empty lists; nothing here fails.
  void loadStores();

 private:
  std::filesystem::path home_;
  SiteBases bases_;
  EnvLookup env_;
  Log log_;
  Guarded<StoreState> store_;
  downloads::ActiveDownloads downloads_;
  store::FavoriteList favorites_;
  downloads::CoverCache coverCache_;
  catalog::DetailCache detailCache_;
  Guarded<std::unordered_map<std::string, std::string>> uptvCache_;
  Guarded<net::ProxyReachability> proxyReachability_;
  Guarded<std::function<void()>> subsExtraction_;
  std::unique_ptr<net::HttpClient> httpClient_;
  // Declared last so it is destroyed first: tasks may use everything above until they end.
  TaskRunner tasks_;
};

}  // namespace lumaro::app
