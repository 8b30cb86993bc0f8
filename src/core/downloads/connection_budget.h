#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace lumaro::downloads {

// Connections to each host across all running downloads. A download always gets one (there is
// no queue: a download is never held back), and extra connections for its segments only while
// the host's cap has room, so later downloads get fewer segments. A host that refuses a
// connection (429, 503) has its cap lowered for the rest of the run.
class ConnectionBudget {
 public:
  explicit ConnectionBudget(int perHostCap = 16) : perHostCap_(perHostCap) {}
  ConnectionBudget(const ConnectionBudget&) = delete;
  ConnectionBudget& operator=(const ConnectionBudget&) = delete;

  // Takes up to `wanted` connections to `host` (`wanted` at least 1); answers how many were
  // given: at least one, more only within the host's cap.
  int acquire(const std::string& host, int wanted);
  // Takes up to `wanted` more connections, none when the cap is reached; answers how many.
  int acquireExtra(const std::string& host, int wanted);
  void release(const std::string& host, int count);
  // The host refused a connection: its cap becomes one below what it has open now (at least 1).
  void lowerCap(const std::string& host);

  int inUse(const std::string& host) const;
  int cap(const std::string& host) const;

 private:
  int capLocked(const std::string& host) const;

  mutable std::mutex mutex_;
  int perHostCap_;
  std::map<std::string, int> inUse_;
  std::map<std::string, int> loweredCaps_;
};

// The download engine's state shared by every download of one context.
struct DownloadEngineState {
  ConnectionBudget connections;
  // Files at least this long, from a server that takes ranges, are fetched in segments.
  std::int64_t segmentedFromBytes = std::int64_t{32} << 20;
  // A range still being fetched is cut for an idle connection only when both halves would be
  // at least this long: a shorter piece costs more in a new request than it saves.
  std::int64_t minSplitBytes = std::int64_t{2} << 20;
  // A connection that moves fewer bytes a second than this for `stallTime` is stalled; a
  // download resumes by itself after a stall this many times, then fails "stalled".
  long stallBytesPerSecond = 1024;
  std::chrono::seconds stallTime{60};
  int stallResumes = 3;
};

}  // namespace lumaro::downloads
