#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/downloads/records.h"
#include "core/downloads/segments.h"
#include "core/downloads/services.h"
#include "core/downloads/transfer_parts.h"
#include "core/net/http_client.h"

namespace lumaro::downloads {

// How a transfer over several connections ended.
enum class SegmentedEnd {
  completed,   // every range is in the part file
  cancelled,   // the user's cancel
  failed,      // the ranges left could not be fetched (or written); `error` says why
  wholeAgain,  // the server stopped honouring ranges or the file changed: start over, whole
};

struct SegmentedOutcome {
  SegmentedEnd end = SegmentedEnd::failed;
  std::optional<Error> error;
  std::vector<Segment> segments;              // the ranges and their bytes on disk when it ended
  std::optional<base::FileIdentity> written;  // the part file the ranges were written to
};

// What the transfer starts from.
struct SegmentPlan {
  std::string url;                // where the ranges are asked for
  std::int64_t total = 0;         // the file's length
  std::vector<Segment> segments;  // a map of `total`: fresh, or kept from an earlier run
  bool freshFile = true;          // the part file is made anew at its final size
  int connections = 1;            // connections to use at most (the lease already holds one)
};

// Fetches the plan's ranges over up to `plan.connections` connections into the item's part
// file, keeping the item's progress current (one count, speed and remaining time for the whole
// file) and its ranges in the active downloads file at the checkpoint pace. Every 206 answer is
// checked against the range asked for before a byte of it is written. A connection refused
// with 429 or 503 hands its range to the others and lowers the host's cap; a dropped or wrong
// range is asked for again. `stop` ends every connection at once (cancel, shutdown).
SegmentedOutcome fetchSegments(Services& ctx, net::HttpClient& client, const DownloadItem& item,
                               SegmentPlan plan, std::stop_token cancel, std::stop_token stop,
                               ConnectionLease& lease);

}  // namespace lumaro::downloads
