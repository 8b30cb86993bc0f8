#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "support/temp_dir.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::test {

// A page of the hand-written Iran or Anime fixtures, with "{{DIR}}" replaced by `dirHost`.
inline std::string siteFixture(const std::string& site, const std::string& name,
                               const std::string& dirHost = {}) {
  std::string text = readFile(std::string(LUMARO_FIXTURE_DIR) + "/catalog/" + site + "/" + name);
  for (auto at = text.find("{{DIR}}"); at != std::string::npos; at = text.find("{{DIR}}", at))
    text.replace(at, 7, dirHost);
  return text;
}

// A test site whose port holds none of the quality numbers, since quality labels are read from
// addresses that carry the port.
inline std::unique_ptr<TestSite> siteWithoutQualityPort() {
  for (;;) {
    auto site = std::make_unique<TestSite>();
    std::string port = std::to_string(site->port());
    bool clean = true;
    for (const char* number : {"2160", "1080", "720", "480"})
      clean = clean && port.find(number) == std::string::npos;
    if (clean) return site;
  }
}

// The Iran and Anime catalogue sites, the attachment API and the listing file host on loopback,
// with a context whose addresses point at them.
class ReaderSites {
 public:
  ReaderSites() : context_(optionsFor(site, files)) {}
  ReaderSites(const ReaderSites&) = delete;
  ReaderSites& operator=(const ReaderSites&) = delete;

  app::AppContext& app() { return context_.app(); }
  const TestContext& context() const { return context_; }
  std::string base() const { return site.baseURL(); }
  std::string dirHost() const { return "127.0.0.1:" + std::to_string(files.port()); }

  bool logged(std::string_view text) const {
    auto lines = context_.logLines();
    // Each line is the time, the text and a line break.
    std::string tail = std::string(text) + "\n";
    return std::ranges::any_of(lines, [&](const std::string& l) { return l.ends_with(tail); });
  }

  std::unique_ptr<TestSite> siteOwner = siteWithoutQualityPort();
  std::unique_ptr<TestSite> filesOwner = siteWithoutQualityPort();
  TestSite& site = *siteOwner;    // catalogue pages and the attachment API
  TestSite& files = *filesOwner;  // the file host of the Anime directory listings

 private:
  static app::AppOptions optionsFor(const TestSite& site, const TestSite& files) {
    app::AppOptions options;
    options.bases.iranBase = site.baseURL();
    options.bases.animeBase = site.baseURL();
    options.bases.attachmentApiBase = site.baseURL();
    options.bases.uptvDownloadHost = "dl.up.test";
    options.bases.animeDirHost = "127.0.0.1:" + std::to_string(files.port());
    return options;
  }
  TestContext context_;
};

}  // namespace lumaro::test
