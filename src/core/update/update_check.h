#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/error.h"
#include "core/base/log.h"
#include "core/base/site_bases.h"
#include "core/net/http_client.h"

// Asks the maker's site which version of the program is the latest and compares it with our
// own. Nothing is downloaded or installed: the page only sends the user to the update page.
namespace lumaro::update {

// The product id looked up in the site's catalogue API.
inline constexpr std::string_view kProductId = "lumaro";
// The whole check (update page and catalogue API together) ends after this long.
inline constexpr std::chrono::milliseconds kCheckDeadline{12'000};
// At most this much of an answer is read (2 MiB); the rest is dropped without notice.
inline constexpr std::size_t kMaxUpdateBody = 2'097'152;

// The answer to the page.
struct UpdateInfo {
  bool UpdateNeeded = false;
  std::string CurrentVersion;
  std::string LatestVersion;
  std::string URL;
  std::string Error;  // empty when the check succeeded
};

// What the update check reaches: the shared HTTP client, the update site's address and the log.
struct Services {
  net::HttpClient& http;
  const base::SiteBases& bases;
  base::Log& log;
};

// One point in time after which every request of a check gives up. The stop token fires when
// the time has come (or when the task running the check is asked to stop); the timer is
// released when the deadline goes out of scope.
class Deadline {
 public:
  Deadline(std::chrono::milliseconds span, std::stop_token outer = {});
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  bool passed() const;
  std::chrono::milliseconds span() const { return span_; }

 private:
  std::chrono::milliseconds span_;
  std::chrono::steady_clock::time_point at_;
  std::stop_source source_;
  std::optional<std::stop_callback<std::function<void()>>> outerLink_;
  std::jthread timer_;
};

// The update page: the first version source and where the user is sent.
std::string updatePageURL(const Services& ctx);
// The catalogue API: the second version source.
std::string catalogueAPIURL(const Services& ctx);

// One GET for the update check, under `deadline` and the shared client's own limit. Any final
// status other than 200 is the error "GET <address>: HTTP <status>" (the body is not read).
Result<std::string> httpGetBody(Services& ctx, const Deadline& deadline,
                                const std::string& address);

// The version written in the update page's version span, or empty.
std::string versionInPage(std::string_view body);
std::string versionFromPage(Services& ctx, const Deadline& deadline);

// The version listed for the product in a catalogue API answer.
Result<std::string> versionInCatalogue(std::string_view body);
Result<std::string> versionFromAPI(Services& ctx, const Deadline& deadline);

// The update page first; when it gives nothing, the catalogue API (whose error is the one
// reported). Both run under one deadline of `span`.
Result<std::string> fetchSiteVersion(Services& ctx, std::chrono::milliseconds span = kCheckDeadline,
                                     std::stop_token stop = {});

// 1 when `a` is the higher version, -1 when lower, 0 when equal. Parts are compared as numbers;
// a missing part or one that is not a number counts as 0.
int compareVersions(std::string_view a, std::string_view b);

UpdateInfo checkForUpdate(Services& ctx, std::chrono::milliseconds span = kCheckDeadline,
                          std::stop_token stop = {});

}  // namespace lumaro::update
