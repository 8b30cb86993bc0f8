/*
 * Builds and tears down the single context that owns every store, cache, worker and service.
 * fromProcess reads the environment, the home folder and the site-address file, and turns what it
 * learned into notes that the constructor logs once the log exists. loadStores then fills the
 * stores from disk. Destruction stops and waits for tasks before flushing the writers and draining
 * the disk worker, so queued saves complete.
 */
#include "core/app/app_context.h"

#include "core/base/files.h"
#include "core/downloads/active_file.h"
#include "core/store/history.h"
#include "core/store/settings.h"

namespace lumaro::app {

AppOptions AppOptions::fromProcess() {
  AppOptions options;
  options.env = base::processEnvironment();
  if (auto home = options.env("HOME")) options.home = *home;
  options.siteAddressFile = base::siteAddressFilePath(options.env, options.home);
  const base::SiteAddressFile file = base::loadSiteAddressFile(options.siteAddressFile);
  options.bases = base::resolveSiteBases(file, options.env);
  for (const std::string& note : file.notes) {
    std::string line = "Site addresses, ";
    line += options.siteAddressFile.string();
    line += ' ';
    line += note;
    options.startupNotes.push_back(std::move(line));
  }
  auto placeholders = base::placeholderKeys(options.bases);
  if (!placeholders.empty()) {
    std::string note = "Site addresses not set, placeholders in use:";
    for (std::string_view key : placeholders) {
      note += ' ';
      note += key;
    }
    // The file hint is left out when no site-address file path was found.
    if (!options.siteAddressFile.empty()) {
      note += " (set them in ";
      note += options.siteAddressFile.string();
      note += ')';
    }
    options.startupNotes.push_back(std::move(note));
  }
  return options;
}

// Members are built in declaration order, not in this list's order, and each service is declared
// after the client, caches and writers it takes references to.
AppContext::AppContext(AppOptions options)
    : files_(std::move(options.home)),
      bases_(std::move(options.bases)),
      siteAddressFile_(std::move(options.siteAddressFile)),
      env_(std::move(options.env)),
      log_(std::move(options.logSink)),
      writers_(disk_, files_.config(), files_.history(), files_.favorites(),
               files_.activeDownloads()),
      store_(store::StoreState{store::Config::defaults(files_.home()), {}}),
      network_{env_, proxyReachability_, log_},
      httpClient_(network_, net::ClientOptions{}),
      catalogServices_{httpClient_, bases_, log_, detailCache_, uptvCache_, store_},
      coverServices_{httpClient_, log_, coverCache_, files_, store_, favorites_, writers_},
      downloadServices_{catalogServices_, coverServices_, store_, files_,   downloads_,
                        writers_,         tasks_,         log_,   network_, downloadEngine_},
      subtitleServices_{tasks_, subsExtraction_, network_, log_},
      updateServices_{httpClient_, bases_, log_} {
  // options.startupNotes was never moved from, so it can still be read here.
  for (const std::string& note : options.startupNotes)
    log_.logMsg(note);
}

AppContext::~AppContext() {
  // Tasks may use everything here until they end.
  tasks_.stopAll();
  tasks_.waitIdle();
  // Then every save they queued reaches the disk, and other queued disk work ends.
  writers_.flush();
  disk_.drain();
}

void AppContext::setSaveFailureListener(const store::StoreWriter::FailureListener& listener) {
  for (store::StoreWriter* writer : writers_.all())
    writer->setFailureListener(listener);
}

void AppContext::loadStores() {
  store::loadConfig(store_, files_.config(), store::Config::defaults(files_.home()));
  store::loadHistory(store_, files_.history());
  store::loadFavorites(favorites_, files_.favorites());
  // After the history: a download that finished just before a crash is not brought back.
  downloads::loadActiveDownloads(downloadServices_);
  // Saves cut short by a crash leave their temporary files behind; nothing else removes them.
  for (const auto& path :
       {files_.config(), files_.history(), files_.favorites(), files_.activeDownloads()})
    base::removeStaleTemporaries(path);
}

}  // namespace lumaro::app
