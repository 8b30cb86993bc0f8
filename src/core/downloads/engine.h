#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "core/downloads/records.h"
#include "core/downloads/services.h"

namespace lumaro::downloads {

// Moves one file from its server into the item's path, resuming at `offset` bytes when the
// server honours the range. The item must already be in the active downloads; its progress
// fields are kept current there. On success the item moves into the history list; on failure
// it stays "failed" with the partial file kept (so a retry can resume); when `cancel` fires
// the partial file and the item are removed. `shutdown` (the task's own stop, when the program
// closes) ends the transfer like a failure, keeping the partial file. A resume names the
// validator the item keeps (ETag, else Last-Modified) in If-Range; a whole answer, or a range
// whose validator differs, is written from byte 0. Each change of state, and a checkpoint every
// few seconds while bytes flow, rewrites the active downloads file.
//
// A large file from a server that takes ranges is fetched over several connections (the
// settings' count, within the host's connection budget), each writing its range at its place in
// the part file; the item keeps the ranges, so a resume continues each one. A server that stops
// honouring ranges, or a file that changed, sends the download back to one connection from
// byte 0.
void doDownload(Services& ctx, std::stop_token cancel, std::stop_token shutdown, DownloadItem item,
                std::int64_t offset);

// A "Content-Range: bytes FIRST-LAST/TOTAL" header; TOTAL is -1 when the server wrote "*".
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = -1;
};
// Nothing when the header is not of that form or LAST lies before FIRST or past TOTAL.
std::optional<ContentRange> parseContentRange(std::string_view header);

// Why a download the closing program ended failed.
Error interruptedError();

// Where a download fetched in segments is written until every range is done.
std::string partFilePath(const std::string& path);

// The whole length a 416 answer gives in "Content-Range: bytes */<length>", or -1.
std::int64_t unsatisfiedRangeLength(std::string_view header);

}  // namespace lumaro::downloads
