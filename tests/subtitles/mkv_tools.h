#pragma once

// Matroska files made at test time by the real muxers, and what the reference extractor
// (mkvextract) takes out of them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/json/json.h"
#include "core/subtitles/text_decoding.h"
#include "core/subtitles/vtt_conversion.h"
#include "ebml_builder.h"
#include "subtitle_test_util.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace lumaro::subtitles::testing {

// The tools are installed by scripts/setup; without them a test fails, it is not skipped.
inline void requireMuxTools() {
  for (const char* tool : {"ffmpeg", "mkvmerge", "mkvextract"}) {
    ASSERT_EQ(test::runCommand(std::string("command -v ") + tool).exitCode, 0)
        << tool << " is missing: run scripts/setup";
  }
}

// Runs a shell command that must succeed.
inline void runShell(const std::string& command) {
  auto result = test::runCommand(command + " 2>&1");
  ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.out;
}

// `name` inside `dir`, quoted for the shell.
inline std::string quotedPath(const std::filesystem::path& dir, const std::string& name) {
  return test::shellQuote((dir / name).string());
}

// `seconds` of tiny video and audio, as Matroska.
inline void makeTinyAudioVideo(const std::filesystem::path& dir, const std::string& name,
                               int seconds = 2) {
  std::string duration = std::to_string(seconds);
  runShell(
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
      "testsrc=size=32x24:rate=10:duration=" +
      duration + " -f lavfi -i sine=frequency=440:duration=" + duration +
      ":sample_rate=8000 -c:v mpeg4 -c:a mp2 -b:a 32k " + quotedPath(dir, name));
}

// A file the muxer at hand no longer writes: text track 1 has the start its frames share
// ("Hello") stripped, from one of them wholly, and text track 2 is encrypted.
inline void writeHeaderStrippedFile(const std::filesystem::path& path) {
  using namespace ebml;
  std::string tracks = element(
      0x1654AE6B,
      trackEntry({1, 17, "S_TEXT/UTF8", "", "", "", false, contentEncodings({stripped("Hello")})}) +
          trackEntry(
              {2, 17, "S_TEXT/UTF8", "", "", "", false, contentEncodings({Encoding{.type = 1}})}));
  std::string blocks = blockGroup(1, 200, ", world", 700) + blockGroup(2, 200, "secret", 700) +
                       blockGroup(1, 1000, " again\r\nsecond line", 450) +
                       blockGroup(1, 1500, "", 1250);
  test::writeFile(path, start() + info(1'000'000) + tracks + cluster(0, blocks));
}

// What mkvextract takes out of track `number` of `file`, as WebVTT by the import's own
// conversion; a text in angle brackets when that fails.
inline std::string referenceVtt(const std::filesystem::path& dir, const std::string& file,
                                std::uint64_t number, const std::string& extension) {
  // mkvextract names tracks by mkvmerge's IDs; find the ID of the track with this number.
  auto identify = test::runCommand("mkvmerge -J " + quotedPath(dir, file));
  auto info = parseJSON(identify.out);
  if (!info) return "<mkvmerge -J failed>";
  for (const Json& track : (*info)["tracks"]) {
    if (track["properties"]["number"] != number) continue;
    std::string out = "ref" + std::to_string(number) + "." + extension;
    runShell("mkvextract " + quotedPath(dir, file) + " tracks " +
             std::to_string(track["id"].get<int>()) + ":" + quotedPath(dir, out));
    return toVTT(out, decodeSubtitleBytes(test::readFile(dir / out)));
  }
  return "<no track " + std::to_string(number) + ">";
}

// The cue text as stored: mkvmerge keeps line breaks inside a cue as CRLF, which WebVTT reads as
// one line break, as the reference conversion normalises them.
inline std::string ourVtt(const Json& snapshot, const std::string& key) {
  std::string vtt = vttOfDataURI(snapshot["vtt"][key].get<std::string>());
  for (std::size_t at; (at = vtt.find("\r\n")) != std::string::npos;)
    vtt.erase(at, 1);
  return vtt;
}

inline std::size_t countCues(const std::string& vtt) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = vtt.find(" --> ", at)) != std::string::npos; ++at)
    ++n;
  return n;
}

}  // namespace lumaro::subtitles::testing
