#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/disk_worker.h"
#include "core/base/environment.h"
#include "core/base/guarded.h"
#include "core/base/log.h"
#include "core/base/site_bases.h"
#include "core/base/task_runner.h"
#include "core/catalog/detail_cache.h"
#include "core/catalog/services.h"
#include "core/covers/covers.h"
#include "core/downloads/records.h"
#include "core/downloads/services.h"
#include "core/net/client_environment.h"
#include "core/net/http_client.h"
#include "core/net/proxy_reachability.h"
#include "core/store/favorites.h"
#include "core/store/home_files.h"
#include "core/store/store_state.h"
#include "core/store/store_writer.h"
#include "core/subtitles/live_extraction.h"
#include "core/update/update_check.h"

namespace lumaro::app {

// Everything a context is built from. Tests fill it by hand (a temporary home folder, a
// capturing log sink, loopback site addresses); the program takes it from the process.
struct AppOptions {
  std::filesystem::path home;  // the user's home folder; empty means the working folder
  base::SiteBases bases = base::SiteBases::defaults();
  // The user's site-address file (empty: none), and what reading it and the addresses found
  // there deserve to be logged once the log exists.
  std::filesystem::path siteAddressFile;
  std::vector<std::string> startupNotes;
  base::Log::Sink logSink = base::stdoutSink();
  base::EnvLookup env = [](const char*) { return std::optional<std::string>(); };

  static AppOptions fromProcess();
};

// All process-wide state of one program instance, and the services each module is given: a
// module reaches only the pieces its services name, never the whole context. Each piece of
// state has its own lock; a test builds a fresh context and nothing leaks between instances.
class AppContext {
 public:
  explicit AppContext(AppOptions options);
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;
  ~AppContext();

  const store::HomeFiles& files() const { return files_; }
  const std::filesystem::path& home() const { return files_.home(); }
  std::filesystem::path configPath() const { return files_.config(); }

  const base::SiteBases& bases() const { return bases_; }
  const std::filesystem::path& siteAddressFile() const { return siteAddressFile_; }
  std::optional<std::string> env(const char* name) const { return env_(name); }

  base::Log& log() { return log_; }
  void logMsg(std::string_view text) { log_.logMsg(text); }

  // The store lock: the settings record and the history list.
  store::Store& store() { return store_; }
  // The one writer of each store file, and the disk worker they and other disk work run on.
  store::StoreWriters& writers() { return writers_; }
  base::DiskWorker& disk() { return disk_; }
  // Told of every store save that failed (on the disk worker); empty to stop being told.
  void setSaveFailureListener(const store::StoreWriter::FailureListener& listener);
  base::TaskRunner& tasks() { return tasks_; }
  // The downloads lock: running and failed downloads. Never held together with the store lock.
  downloads::ActiveDownloads& downloads() { return downloads_; }
  // The favourites lock: the favourites list.
  store::FavoriteList& favorites() { return favorites_; }
  // The cover-cache lock, always the innermost lock.
  covers::CoverCache& coverCache() { return coverCache_; }
  catalog::DetailCache& detailCache() { return detailCache_; }
  // The UpTV resolution lock.
  catalog::UptvLinkCache& uptvCache() { return uptvCache_; }
  // The shared HTTP client every page read, cover and update check goes through.
  net::HttpClient& httpClient() { return httpClient_; }
  // The proxy reachability lock: the last proxy probe.
  Guarded<net::ProxyReachability>& proxyReachability() { return proxyReachability_; }
  // The extraction lock: the cancel function of the current live subtitle extraction, or none.
  subtitles::CurrentExtraction& subsExtraction() { return subsExtraction_; }

  // What each module is given.
  net::ClientEnvironment& network() { return network_; }
  catalog::Services& catalogServices() { return catalogServices_; }
  covers::Services& coverServices() { return coverServices_; }
  downloads::Services& downloadServices() { return downloadServices_; }
  // Connections per host across running downloads, and when a download is fetched in segments.
  downloads::DownloadEngineState& downloadEngine() { return downloadEngine_; }
  subtitles::Services& subtitleServices() { return subtitleServices_; }
  update::Services& updateServices() { return updateServices_; }

  // Loads every store from its file, in start-up order. Missing or damaged files give
  // defaults or empty lists; nothing here fails.
  void loadStores();

 private:
  store::HomeFiles files_;
  base::SiteBases bases_;
  std::filesystem::path siteAddressFile_;
  base::EnvLookup env_;
  base::Log log_;
  // Before everything that saves: the writers outlive every task and flush when destroyed.
  base::DiskWorker disk_;
  store::StoreWriters writers_;
  store::Store store_;
  downloads::ActiveDownloads downloads_;
  downloads::DownloadEngineState downloadEngine_;
  store::FavoriteList favorites_;
  covers::CoverCache coverCache_;
  catalog::DetailCache detailCache_;
  catalog::UptvLinkCache uptvCache_;
  Guarded<net::ProxyReachability> proxyReachability_;
  subtitles::CurrentExtraction subsExtraction_;
  base::TaskRunner tasks_;
  net::ClientEnvironment network_;
  net::HttpClient httpClient_;
  catalog::Services catalogServices_;
  covers::Services coverServices_;
  downloads::Services downloadServices_;
  subtitles::Services subtitleServices_;
  update::Services updateServices_;
};

}  // namespace lumaro::app
