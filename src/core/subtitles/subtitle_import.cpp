/*
 * Reads a chosen subtitle file up to a size limit, decodes its bytes to UTF-8, converts the text
 * to WebVTT and returns it as a data URI with the file's base name. The caller gets a path from
 * pickSubtitleFile, through a dialog it supplies, and passes it to importSubtitleFile, where an
 * empty path means the dialog was cancelled.
 */
#include "core/subtitles/subtitle_import.h"

#include <cstdio>
#include <memory>

#include "core/subtitles/data_uri.h"
#include "core/subtitles/text_decoding.h"
#include "core/subtitles/vtt_conversion.h"

namespace lumaro::subtitles {

namespace {

enum class ReadOutcome { ok, failed, tooLarge };

// Reads at most one byte past the limit, so a huge file is never loaded to find out its size.
ReadOutcome readLimited(const std::string& path, std::string& content) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return ReadOutcome::failed;
  content.clear();
  char chunk[64 * 1024];
  while (content.size() <= kMaxSubtitleFileBytes) {
    // A short read means end of file or an error; ferror below tells the two apart.
    std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    content.append(chunk, got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return ReadOutcome::failed;
  if (content.size() > kMaxSubtitleFileBytes) return ReadOutcome::tooLarge;
  // An empty file counts as a read failure rather than as a subtitle file with no cues.
  if (content.empty()) return ReadOutcome::failed;
  return ReadOutcome::ok;
}

std::string baseName(const std::string& path) {
  // Both separators count, so "C:\subs\a.srt" and "/subs/a.srt" both give "a.srt"; a path with
  // neither is returned whole.
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string pickSubtitleFile(const FileDialog& dialog) {
  static const std::vector<DialogFilter> filters = {
      {"Subtitle files (*.srt;*.vtt;*.ass;*.ssa)", {"*.srt", "*.vtt", "*.ass", "*.ssa"}},
      {"All files (*.*)", {"*"}},
  };
  auto chosen = dialog("Choose a subtitle file", filters);
  return chosen ? chosen->string() : std::string();
}

SubtitleImport importSubtitleFile(const std::string& path) {
  if (path.empty()) return {};
  std::string content;
  switch (readLimited(path, content)) {
    case ReadOutcome::failed:
      return {.dataUri = "", .error = "read failed", .name = ""};
    case ReadOutcome::tooLarge:
      return {.dataUri = "", .error = "file too large", .name = ""};
    case ReadOutcome::ok:
      break;
  }
  // The full path goes to toVTT so that its extension can pick the format.
  std::string vtt = toVTT(path, decodeSubtitleBytes(content));
  return {.dataUri = vttDataURI(vtt), .error = "", .name = baseName(path)};
}

}  // namespace lumaro::subtitles
