#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumaro::downloads {

// The longest file or folder name most file systems take, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// The file name of a download: the title's letters, digits, "_", "-" and spaces, the episode
// tag found in the link (S01E05 or Ep12), the quality ("720p" when empty), "Dubbed" or "Sub"
// and "[Lumaro]", joined by single spaces, with the link's video extension (".mkv" when it
// has none). Characters no file system takes are replaced by "_", and an overlong title is
// shortened so the name always fits in one path component.
// When the link names no episode, the site's label of the episode ("Ep 01 1080p", "S02E03")
// gives the tag, so the episodes of a series whose file names carry only a bare number
// never share, and overwrite, one file.
std::string cleanFilename(std::string_view title, std::string_view url, std::string_view quality,
                          bool dubbed, std::string_view episodeLabel = {});

// The name shown for a download: its file name without the extension.
std::string itemTitleOf(std::string_view fileName);

// The genre folder of a download: the English name of a Persian genre when the table has one,
// "Other" for no genre, else the genre with every word capitalised. The site's text is made a
// single safe path component: never empty, ".", "..", or anything holding a separator.
std::string genreFolder(std::string_view genre, std::optional<std::string_view> englishName);

// drive/Lumaro/<genre folder>/Series or Movies.
std::filesystem::path downloadFolder(const std::filesystem::path& drive,
                                     std::string_view genreFolderName, bool isSeries);

// Whether `path` has the shape of a download's target: absolute, with no "." or ".." part, a
// file with a video extension in a "Movies" or "Series" folder under <drive>/Lumaro/<genre>.
// A path read back from a file is written to only when it passes.
bool isDownloadTargetPath(const std::filesystem::path& path);

// A new download id: the first eight characters of a random (version 4) UUID, which are
// eight random lower-case hexadecimal digits.
std::string newDownloadId();

}  // namespace lumaro::downloads
