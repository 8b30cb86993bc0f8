#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumaro::subtitles {

// One filter of a file-open dialog: its label and the name patterns it shows.
struct DialogFilter {
  std::string name;
  std::vector<std::string> patterns;
};

// Shows a file-open dialog with this title and filters and waits for it: the chosen path, or
// nothing when the user cancelled. The window layer supplies it.
using FileDialog = std::function<std::optional<std::filesystem::path>(
    const std::string& title, const std::vector<DialogFilter>& filters)>;

// The largest subtitle file that is converted; one byte more gives "file too large".
inline constexpr std::size_t kMaxSubtitleFileBytes = 8 * 1024 * 1024;

// Shows the file-open dialog for subtitle files and waits for it: the chosen full path, or
// empty when the user cancelled.
std::string pickSubtitleFile(const FileDialog& dialog);

// A subtitle file made ready for the player.
struct SubtitleImport {
  std::string dataUri;  // the file as a WebVTT data URI
  std::string error;    // "read failed", "file too large", or empty
  std::string name;     // the file's name without its folder
};

// The file at `path` as WebVTT: empty values for an empty path (cancelled), "read failed" for
// an unreadable or empty file, "file too large" above the limit.
SubtitleImport importSubtitleFile(const std::string& path);

}  // namespace lumaro::subtitles
