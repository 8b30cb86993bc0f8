#pragma once

#include "core/base/log.h"
#include "core/base/task_runner.h"
#include "core/catalog/services.h"
#include "core/covers/covers.h"
#include "core/downloads/connection_budget.h"
#include "core/downloads/records.h"
#include "core/net/client_environment.h"
#include "core/store/home_files.h"
#include "core/store/store_state.h"
#include "core/store/store_writer.h"

namespace lumaro::downloads {

// What downloads reach: the title readers (to find a link), the covers, the settings and history
// under the store lock, the running and failed downloads under the downloads lock, the store
// files' writers (and the disk worker they write on), the task runner, the log, what a download's
// own HTTP client is built from, and the engine's state shared by all downloads (connections per
// host).
struct Services {
  catalog::Services& catalog;
  covers::Services& covers;
  store::Store& store;
  const store::HomeFiles& files;
  ActiveDownloads& downloads;
  store::StoreWriters& writers;
  base::TaskRunner& tasks;
  base::Log& log;
  net::ClientEnvironment& network;
  DownloadEngineState& engine;
};

}  // namespace lumaro::downloads
