#include "core/downloads/naming.h"

#include <re2/re2.h>

#include <cstdint>
#include <cstdio>
#include <random>

namespace lumaro::downloads {

namespace {

struct NamingPatterns {
  RE2 notNameCharacter{R"([^\p{L}\p{N}_\s\-])"};
  RE2 whiteSpaceRun{R"(\s+)"};
  RE2 episodeCode{R"((?i)(S(\d{1,2})E(\d{1,3})))"};
  RE2 episodeNumber{R"((?i)[Ee]p?(\d{2,3}))"};
  RE2 labelEpisodeNumber{R"((?i)\bEp\s*(\d{1,3})\b)"};
  RE2 videoExtension{R"((?i)(\.(?:mkv|mp4|avi|m4v))$)"};
};

const NamingPatterns& patterns() {
  static const NamingPatterns compiled;
  return compiled;
}

std::string trimSpaces(std::string_view text) {
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

std::string collapseWhiteSpace(std::string text) {
  RE2::GlobalReplace(&text, patterns().whiteSpaceRun, " ");
  return trimSpaces(text);
}

// The nine characters Windows refuses in names, and the NUL no system takes, become "_".
std::string replaceReservedCharacters(std::string text) {
  for (char& c : text) {
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*':
      case '\0':
        c = '_';
        break;
      default:
        break;
    }
  }
  return text;
}

std::string asciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool isASCIIWordCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Upper-cases the first letter of every word; a word starts after an ASCII character that is
// not a letter, digit or "_".
std::string capitaliseWords(std::string_view text) {
  std::string out(text);
  bool atWordStart = true;
  for (char& c : out) {
    auto byte = static_cast<unsigned char>(c);
    if (atWordStart && byte >= 'a' && byte <= 'z') c = static_cast<char>(byte - 'a' + 'A');
    atWordStart = byte < 0x80 && !isASCIIWordCharacter(byte);
  }
  return out;
}

}  // namespace

std::string_view cutUTF8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  // Step back over continuation bytes so the cut falls before a character's first byte.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

std::string cleanFilename(std::string_view title, std::string_view url, std::string_view quality,
                          bool dubbed, std::string_view episodeLabel) {
  const NamingPatterns& re = patterns();
  std::string name(title);
  RE2::GlobalReplace(&name, re.notNameCharacter, "");
  name = collapseWhiteSpace(std::move(name));

  std::string tag;
  std::string code;
  std::string digits;
  if (RE2::PartialMatch(url, re.episodeCode, &code)) {
    tag = asciiUpper(code);
  } else if (RE2::PartialMatch(url, re.episodeNumber, &digits)) {
    tag = "Ep" + digits;
  } else if (RE2::PartialMatch(episodeLabel, re.episodeCode, &code)) {
    tag = asciiUpper(code);
  } else if (RE2::PartialMatch(episodeLabel, re.labelEpisodeNumber, &digits)) {
    tag = "Ep" + digits;
  }

  std::string extension = ".mkv";
  if (std::string found; RE2::PartialMatch(url, re.videoExtension, &found)) extension = found;

  std::string suffix;  // everything after the title
  if (!tag.empty()) suffix += " " + tag;
  suffix += " " + (quality.empty() ? std::string("720p") : std::string(quality));
  suffix += dubbed ? " Dubbed" : " Sub";
  suffix += " [Lumaro]";

  auto build = [&](std::string_view namePart) {
    return collapseWhiteSpace(
        replaceReservedCharacters(std::string(namePart) + suffix + extension));
  };
  std::string fileName = build(name);
  if (fileName.size() > kMaxNameBytes) {
    // An overlong title is shortened first, so tag, quality and kind stay readable.
    std::size_t excess = fileName.size() - kMaxNameBytes;
    std::string_view shorter = cutUTF8(name, name.size() > excess ? name.size() - excess : 0);
    fileName = build(trimSpaces(shorter));
  }
  if (fileName.size() > kMaxNameBytes) {
    // Only an absurd quality label gets here: keep the extension, cut the rest.
    std::string stem = fileName.substr(0, fileName.size() - extension.size());
    fileName = trimSpaces(cutUTF8(stem, kMaxNameBytes - extension.size())) + extension;
  }
  return fileName;
}

std::string itemTitleOf(std::string_view fileName) {
  std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(fileName);
  return std::string(fileName.substr(0, dot));
}

std::string genreFolder(std::string_view genre, std::optional<std::string_view> englishName) {
  std::string folder;
  if (englishName) {
    folder = *englishName;
  } else if (!genre.empty()) {
    folder = capitaliseWords(genre);
  }
  folder = collapseWhiteSpace(replaceReservedCharacters(std::move(folder)));
  folder = trimSpaces(cutUTF8(folder, kMaxNameBytes));
  if (folder.empty() || folder == "." || folder == "..") return "Other";
  return folder;
}

std::filesystem::path downloadFolder(const std::filesystem::path& drive,
                                     std::string_view genreFolderName, bool isSeries) {
  return drive / "Lumaro" / std::string(genreFolderName) / (isSeries ? "Series" : "Movies");
}

std::string newDownloadId() {
  std::random_device random;
  std::uint32_t bits = random();
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(bits));
  return text;
}

}  // namespace lumaro::downloads
