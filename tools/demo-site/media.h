#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lumaro::demo {

// The demo's media files, made once in a cache folder and reused on later runs.
struct DemoMedia {
  std::filesystem::path mp4;  // a short video with sound
  std::filesystem::path mkv;  // the same kind of video with English and Persian text subtitles
  std::filesystem::path big;  // a large file for watching progress (sparse, takes no disk space)
};

// Makes whatever is missing under `folder` with ffmpeg and mkvmerge. Answers an error text on
// failure (a tool missing or failing), empty on success.
std::string prepareMedia(const std::filesystem::path& folder, std::uintmax_t bigSize,
                         DemoMedia& media);

}  // namespace lumaro::demo
