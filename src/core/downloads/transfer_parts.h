#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/output_file.h"
#include "core/downloads/progress.h"
#include "core/downloads/records.h"
#include "core/downloads/services.h"
#include "core/net/http_client.h"

// Pieces the single-connection transfer and the segmented one share.
namespace lumaro::downloads {

// The headers of a download request: the browser's user agent, no compression, the referring
// page, and for a range starting past 0 (or any range with an end) the Range header and the
// item's validator in If-Range. `last` -1: to the end of the file.
net::Headers requestHeaders(const DownloadItem& item, std::int64_t first, std::int64_t last = -1);

// Writes a progress report into the item of the active downloads.
void publishProgress(Services& ctx, const std::string& id, ProgressReport report);

// While bytes flow, the bytes received reach the disk and the active downloads file is written
// this often, so a program killed at any moment fetches at most this much again.
inline constexpr std::chrono::seconds kCheckpointInterval{1};

// "cannot write PATH: reason" from errno, its code told by errno (disk_full, ...).
Error fileError(std::string_view what, const std::string& path);

// A download is finished only when the file at its path is the very file that was written
// and holds all `total` bytes (any length when the server named none); else changed_on_disk.
Result<void> checkFinishedFile(const std::string& path, const base::FileIdentity& written,
                               std::int64_t total);

// Sets the ranges the item of the active downloads keeps (none: a single-connection download).
void storeSegments(Services& ctx, const std::string& id, std::vector<Segment> segments);

// Two validators disagree only when both are known.
bool sameValidator(const std::string& kept, const std::string& sent);

// Connections this download holds in the host's budget: one from the start, more while it runs
// in segments; all given back when it ends.
class ConnectionLease {
 public:
  ConnectionLease(ConnectionBudget& budget, std::string host);
  ~ConnectionLease();
  ConnectionLease(const ConnectionLease&) = delete;
  ConnectionLease& operator=(const ConnectionLease&) = delete;

  // Up to `wanted` more connections; answers how many were given.
  int grow(int wanted);
  // One connection ended early; the download keeps at least one.
  void shrink();
  // The host refused a connection: its cap is lowered for every download.
  void refused() { budget_.lowerCap(host_); }
  int held() const { return held_; }

 private:
  ConnectionBudget& budget_;
  std::string host_;
  std::atomic<int> held_ = 0;
};

}  // namespace lumaro::downloads
