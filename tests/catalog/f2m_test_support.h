#pragma once

#include <string>

#include "support/temp_dir.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::test {

// A page of the hand-written default-catalogue fixtures.
inline std::string f2mFixture(const std::string& name) {
  return readFile(std::string(LUMARO_FIXTURE_DIR) + "/catalog/f2m/" + name);
}

// A loopback catalogue site and a context whose default-catalogue address points at it.
class F2MSite {
 public:
  F2MSite() : context_(optionsFor(site)) {}

  app::AppContext& app() { return context_.app(); }
  const TestContext& context() const { return context_; }
  std::string base() const { return site.baseURL(); }

  bool logged(std::string_view text) const {
    for (const auto& line : context_.logLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  TestSite site;

 private:
  static app::AppOptions optionsFor(const TestSite& site) {
    app::AppOptions options;
    options.bases.f2mBase = site.baseURL();
    return options;
  }
  TestContext context_;
};

}  // namespace lumaro::test
