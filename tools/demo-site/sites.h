#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media.h"

namespace lumaro::demo {

struct SiteOptions {
  // Sending cap of every media file per connection, bytes per second (0: none).
  std::size_t rateLimit = 0;
  // Sending cap of the large file when rateLimit is 0, so its progress is there to watch.
  std::size_t largeFileRate = 3u << 20;
  // The version the update page announces.
  std::string latestVersion = "3.5.0";
};

// The demo catalogue on loopback: the F2M, Iran and Anime catalogue sites, the Anime file host,
// and one site for media files, UpTV short links, the attachment API and the update page. Every
// site listens on its own free port of 127.0.0.1 from construction until destruction.
class DemoSites {
 public:
  DemoSites(DemoMedia media, SiteOptions options);
  ~DemoSites();
  DemoSites(const DemoSites&) = delete;
  DemoSites& operator=(const DemoSites&) = delete;

  // The LUMARO_* variables that point the program at these sites, in a stable order.
  std::vector<std::pair<std::string, std::string>> environment() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lumaro::demo
