#pragma once

#include <cstddef>
#include <string>

namespace lumaro::platform {
class Host;
}

namespace lumaro::subtitles {

// The largest subtitle file that is converted; one byte more gives "file too large".
inline constexpr std::size_t kMaxSubtitleFileBytes = 8 * 1024 * 1024;

// Shows the file-open dialog for subtitle files and waits for it: the chosen full path, or
// empty when the user cancelled.
std::string pickSubtitleFile(platform::Host& host);

// The JSON answer for the file at `path` (dataUri, error when there is one, name): empty values
// for an empty path (cancelled), "read failed" for an unreadable or empty file, "file too large"
// above the limit, otherwise the file as a WebVTT data URI.
std::string importSubtitleFile(const std::string& path);

// Asks for a file, then answers as importSubtitleFile does. Never fails.
std::string bridgePickSubtitle(platform::Host& host);

}  // namespace lumaro::subtitles
