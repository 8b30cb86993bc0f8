#pragma once

#include <string>

#include "core/base/environment.h"

namespace lumaro::base {

// Scheme and host (no closing "/") of every outside endpoint. Built-in defaults, each
// replaceable by an environment variable so the demo catalogue and tests use loopback sites.
struct SiteBases {
  std::string f2mBase;
  std::string iranBase;
  std::string animeBase;
  std::string animeDirHost;
  std::string uptvDownloadHost;
  std::string attachmentApiBase;
  std::string updateSiteBase;

  static SiteBases defaults();
  static SiteBases fromEnvironment(const EnvLookup& getenv);
};

}  // namespace lumaro::base
