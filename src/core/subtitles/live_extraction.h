#pragma once

#include <functional>
#include <string>

#include "core/net/http_client.h"

namespace lumaro::app {
class AppContext;
}

namespace lumaro::subtitles {

// Hands one snapshot (the extractor's JSON text) to the page. Called from the extraction's task.
using SnapshotDelivery = std::function<void(std::string snapshotJSON)>;

// The headers of the extraction's request: a browser identity, no compression (the bytes are
// parsed as they arrive) and the referring page when there is one.
net::Headers extractionRequestHeaders(const std::string& referer);

// Downloads `url` a second time, alongside the player, and reports the text subtitles of the
// Matroska stream through `deliver` as they are found: after the track list, at most every two
// seconds while cues arrive, and once more with "done" true. Returns at once; the work runs on
// a task of kind "extraction". One extraction runs at a time: starting one cancels the previous
// one, which reports nothing more. HTTP failures end it silently; a stream the extractor cannot
// parse still gets a final snapshot, and the error is logged.
void startSubsExtraction(app::AppContext& ctx, std::string url, std::string referer,
                         SnapshotDelivery deliver);

// Cancels the current extraction, if any: its transfer is aborted and it reports nothing more.
void stopSubsExtraction(app::AppContext& ctx);

}  // namespace lumaro::subtitles
