#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/guarded.h"
#include "core/downloads/segments.h"

namespace lumaro::downloads {

inline constexpr const char* kStatusDownloading = "downloading";
inline constexpr const char* kStatusFailed = "failed";
inline constexpr const char* kStatusCompleted = "completed";

// One download as the page sees it: a running or failed transfer, or a finished one from the
// history list.
struct DownloadItem {
  std::string ID;  // 8 lower-case hexadecimal digits
  std::string Title;
  std::string URL;
  std::string Path;
  std::string Status;
  double Progress = 0;
  std::string InfoStr;
  std::int64_t Downloaded = 0;
  std::int64_t TotalSize = 0;  // -1 when the server gave no length
  bool IsActive = false;
  std::string Filepath;  // history entries only
  std::string Cover;     // path of the cover file; the page is given its address
  bool Pinned = false;
  std::string Date;
  // Why a failed download failed: its code and status reach the page as "error" and "reason".
  std::optional<Error> failure;

  // Never sent to the page.
  std::stop_source cancel{std::nostopstate};
  // How often the download was started in this run: a retry counts one more.
  std::uint64_t attempt = 0;
  std::string pageURL;
  std::string movieID;
  std::string coverURL;
  std::chrono::system_clock::time_point startedAt{};  // first response of the current transfer
  // What the server called the file when its first byte was written: a resume names it in
  // If-Range, so a file changed on the server is fetched whole instead of spliced.
  std::string etag;
  std::string lastModified;
  // A download fetched over several connections: its ranges and what of each is on disk, in the
  // part file beside the path until every range is done. Empty for a single-connection download.
  std::vector<Segment> segments;
};

// The active downloads (running and failed), by download id, under the downloads lock.
using ActiveDownloads = Guarded<std::map<std::string, DownloadItem>>;

}  // namespace lumaro::downloads
