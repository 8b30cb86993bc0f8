#pragma once

#include <string>
#include <unordered_map>

#include "core/base/guarded.h"
#include "core/base/log.h"
#include "core/base/site_bases.h"
#include "core/catalog/detail_cache.h"
#include "core/net/http_client.h"
#include "core/store/store_state.h"

namespace lumaro::catalog {

// Short download link to the file address it resolved to (a link that could not be resolved
// maps to itself), under the UpTV resolution lock. Never cleared while the program runs.
using UptvLinkCache = Guarded<std::unordered_map<std::string, std::string>>;

// What the site readers reach: the shared HTTP client, the site addresses, the log, the title
// and short-link caches, and the settings whose mode picks the site to browse.
struct Services {
  net::HttpClient& http;
  const base::SiteBases& bases;
  base::Log& log;
  DetailCache& detailCache;
  UptvLinkCache& uptvCache;
  store::Store& store;
};

}  // namespace lumaro::catalog
