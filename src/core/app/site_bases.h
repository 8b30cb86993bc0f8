#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lumaro::app {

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
  // `getenv` returns the variable's value, or nothing when it is unset or empty.
  static SiteBases fromEnvironment(
      const std::function<std::optional<std::string>(const char*)>& getenv);
};

}  // namespace lumaro::app
