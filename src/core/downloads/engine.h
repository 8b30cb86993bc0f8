#pragma once

#include <cstdint>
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
void doDownload(Services& ctx, std::stop_token cancel, std::stop_token shutdown, DownloadItem item,
                std::int64_t offset);

// Where a "Content-Range: bytes FIRST-LAST/TOTAL" answer starts: FIRST, or -1 when the header
// cannot be read.
std::int64_t contentRangeStart(std::string_view header);

// The whole length a 416 answer gives in "Content-Range: bytes */<length>", or -1.
std::int64_t unsatisfiedRangeLength(std::string_view header);

}  // namespace lumaro::downloads
