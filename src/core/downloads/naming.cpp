/*
 * Derives download file names, folders and ids. cleanFilename keeps only letters, digits,
 * underscores, blanks and hyphens from the title. It then adds an episode tag, the quality, the
 * kind and a fixed marker, takes the extension from the URL, and trims the result to
 * kMaxNameBytes. genreFolder and downloadFolder build the Lumaro/<genre>/<Movies|Series> layout
 * that isDownloadTargetPath checks paths against. The regular expressions are compiled once, on
 * first use.
 */
#include "core/downloads/naming.h"

#include <re2/re2.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>

#include "core/base/text.h"

namespace lumaro::downloads {

namespace {

struct NamingPatterns {
  RE2 notNameCharacter{R"([^\p{L}\p{N}_\s\-])"};
  RE2 episodeCode{R"((?i)(S(\d{1,2})E(\d{1,3})))"};
  RE2 episodeNumber{R"((?i)[Ee]p?(\d{2,3}))"};
  RE2 labelEpisodeNumber{R"((?i)\bEp\s*(\d{1,3})\b)"};
  RE2 videoExtension{R"((?i)(\.(?:mkv|mp4|avi|m4v))$)"};
};

const NamingPatterns& patterns() {
  // A function-local static is built once on first call, and C++ makes that first construction
  // thread-safe.
  static const NamingPatterns compiled;
  return compiled;
}

// A cut name loses the spaces the cut leaves at its ends.
std::string trimSpaces(std::string_view text) {
  return std::string(base::trimBlanks(text, " "));
}

// The characters Windows refuses and the NUL no system takes become "_", blank runs one space.
std::string nameSafe(std::string text) {
  return base::collapseWhiteSpace(
      base::replaceReservedNameCharacters(std::move(text), base::NulInName::replaced));
}

}  // namespace

std::string cleanFilename(std::string_view title, std::string_view url, std::string_view quality,
                          bool dubbed, std::string_view episodeLabel) {
  const NamingPatterns& re = patterns();
  std::string name(title);
  RE2::GlobalReplace(&name, re.notNameCharacter, "");
  name = base::collapseWhiteSpace(name);

  std::string tag;
  std::string code;
  std::string digits;
  // The tag comes from the first match in this order: a code in the URL, a number in the URL, a
  // code in the label, then "Ep N" in the label. For example, a URL holding "s01e05" gives
  // "S01E05".
  if (RE2::PartialMatch(url, re.episodeCode, &code)) {
    tag = base::asciiUpper(code);
  } else if (RE2::PartialMatch(url, re.episodeNumber, &digits)) {
    tag = "Ep" + digits;
  } else if (RE2::PartialMatch(episodeLabel, re.episodeCode, &code)) {
    tag = base::asciiUpper(code);
  } else if (RE2::PartialMatch(episodeLabel, re.labelEpisodeNumber, &digits)) {
    tag = "Ep" + digits;
  }

  std::string extension = ".mkv";
  // Only an extension at the very end of the URL counts, and its case is kept, so ".MP4" stays
  // ".MP4".
  if (std::string found; RE2::PartialMatch(url, re.videoExtension, &found)) extension = found;

  std::string suffix;  // everything after the title
  // With tag "S01E05", quality "1080p" and not dubbed, the suffix is " S01E05 1080p Sub [Lumaro]".
  if (!tag.empty()) suffix += " " + tag;
  suffix += ' ';
  suffix += quality.empty() ? std::string_view("720p") : quality;
  suffix += dubbed ? " Dubbed" : " Sub";
  suffix += " [Lumaro]";

  auto build = [&](std::string_view namePart) {
    return nameSafe(std::string(namePart) + suffix + extension);
  };
  std::string fileName = build(name);
  // Example: a name 10 bytes too long cuts 10 bytes from the title alone. When the excess is at
  // least the title's length, the title becomes empty.
  if (fileName.size() > kMaxNameBytes) {
    // An overlong title is shortened first, so tag, quality and kind stay readable.
    std::size_t excess = fileName.size() - kMaxNameBytes;
    std::string_view shorter =
        base::cutToBytes(name, name.size() > excess ? name.size() - excess : 0);
    fileName = build(trimSpaces(shorter));
  }
  if (fileName.size() > kMaxNameBytes) {
    // Only an absurd quality label gets here: keep the extension, cut the rest.
    std::string stem = fileName.substr(0, fileName.size() - extension.size());
    fileName = trimSpaces(base::cutToBytes(stem, kMaxNameBytes - extension.size())) + extension;
  }
  return fileName;
}

std::string itemTitleOf(std::string_view fileName) {
  std::size_t dot = fileName.rfind('.');
  // A leading dot alone, as in ".mkv", is not treated as an extension, so the title never comes
  // out empty from that case.
  if (dot == std::string_view::npos || dot == 0) return std::string(fileName);
  return std::string(fileName.substr(0, dot));
}

std::string genreFolder(std::string_view genre, std::optional<std::string_view> englishName) {
  std::string folder;
  // A present English name wins even when empty, and that case then falls through to "Other".
  if (englishName) {
    folder = *englishName;
  } else if (!genre.empty()) {
    folder = base::capitaliseWords(genre);
  }
  folder = nameSafe(std::move(folder));
  folder = trimSpaces(base::cutToBytes(folder, kMaxNameBytes));
  // "." or ".." as a folder would point at the current or parent folder instead of a genre.
  if (folder.empty() || folder == "." || folder == "..") return "Other";
  return folder;
}

std::filesystem::path downloadFolder(const std::filesystem::path& drive,
                                     std::string_view genreFolderName, bool isSeries) {
  return drive / "Lumaro" / std::string(genreFolderName) / (isSeries ? "Series" : "Movies");
}

bool isDownloadTargetPath(const std::filesystem::path& path) {
  if (!path.is_absolute()) return false;
  // relative_path skips the root. A trailing slash yields an empty final part, which fails here.
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  const std::filesystem::path kindFolder = path.parent_path();
  const std::filesystem::path genreFolder = kindFolder.parent_path();
  if (kindFolder.filename() != "Movies" && kindFolder.filename() != "Series") return false;
  if (genreFolder.parent_path().filename() != "Lumaro") return false;
  if (genreFolder.filename().empty() || path.stem().empty()) return false;
  // The extension is compared case-insensitively, so ".../Lumaro/Action/Movies/X.MKV" passes.
  std::string extension = base::asciiLower(path.extension().string());
  return extension == ".mkv" || extension == ".mp4" || extension == ".avi" || extension == ".m4v";
}

std::string newDownloadId() {
  std::random_device random;
  std::uint32_t bits = random();
  char text[9];
  // "%08x" pads with zeros to eight lowercase hex digits, so 0x1a2b gives "00001a2b".
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(bits));
  return text;
}

}  // namespace lumaro::downloads
