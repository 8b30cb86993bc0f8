#include <gtest/gtest.h>

#include <map>

#include "core/base/site_bases.h"

namespace lumaro::base {
namespace {

TEST(SiteBasesTest, EnvironmentOverridesOnlyTheVariablesThatAreSet) {
  std::map<std::string, std::string> env = {
      {"LUMARO_F2M_BASE", "http://127.0.0.1:8080/"},
      {"LUMARO_UPTV_DOWNLOAD_HOST", "127.0.0.1:9090"},
  };
  SiteBases bases = SiteBases::fromEnvironment([&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_EQ(bases.f2mBase, "http://127.0.0.1:8080");  // closing "/" dropped
  EXPECT_EQ(bases.uptvDownloadHost, "127.0.0.1:9090");
  EXPECT_EQ(bases.iranBase, SiteBases::defaults().iranBase);
  EXPECT_EQ(bases.updateSiteBase, SiteBases::defaults().updateSiteBase);
}

}  // namespace
}  // namespace lumaro::base
