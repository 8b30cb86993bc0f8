#pragma once

#include <functional>
#include <string>

#include "core/base/guarded.h"
#include "core/base/log.h"
#include "core/base/task_runner.h"
#include "core/net/client_environment.h"
#include "core/net/http_client.h"
#include "core/subtitles/mkv_extractor.h"

namespace lumaro::subtitles {

// Hands one snapshot to the page. Called from the extraction's task.
using SnapshotDelivery = std::function<void(ExtractionSnapshot snapshot)>;

// The cancel function of the current live extraction, or none (the extraction lock).
using CurrentExtraction = Guarded<std::function<void()>>;

// What a live extraction reaches: the task runner, the current extraction, what its own HTTP
// client is built from, and the log.
struct Services {
  base::TaskRunner& tasks;
  CurrentExtraction& current;
  net::ClientEnvironment& network;
  base::Log& log;
};

// The headers of the extraction's request: a browser identity, no compression (the bytes are
// parsed as they arrive) and the referring page when there is one.
net::Headers extractionRequestHeaders(const std::string& referer);

// Downloads `url` a second time, alongside the player, and reports the text subtitles of the
// Matroska stream through `deliver` as they are found: after the track list, at most every two
// seconds while cues arrive, and once more with "done" true. Returns at once; the work runs on
// a task of kind "extraction". One extraction runs at a time: starting one cancels the previous
// one, which reports nothing more. HTTP failures end it silently; a stream the extractor cannot
// parse still gets a final snapshot, and the error is logged, as is each text track left out
// because its frames cannot be read.
void startSubsExtraction(Services& ctx, std::string url, std::string referer,
                         SnapshotDelivery deliver);

// Cancels the current extraction, if any: its transfer is aborted and it reports nothing more.
void stopSubsExtraction(Services& ctx);

}  // namespace lumaro::subtitles
