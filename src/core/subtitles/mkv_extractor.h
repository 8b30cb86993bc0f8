#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/subtitles/byte_source.h"
#include "core/subtitles/content_encoding.h"
#include "core/subtitles/ebml_reader.h"

namespace lumaro::subtitles {

// One text subtitle track of a Matroska stream.
struct mkvSubTrack {
  std::uint64_t num = 0;
  std::string name;
  std::string lang;  // LanguageBCP47 when present, else Language
  std::string codec;
};

// One cue, in milliseconds from the start of the media.
struct mkvCue {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string text;
  bool atTop = false;  // the cue asked for a place at the top of the picture
};

// The state of one extraction: reads a Matroska stream once, front to back, keeps the text
// subtitle tracks and their cues, and skips everything else unread. Lives for one extraction.
// Frames of a track compressed with zlib or header stripping are decoded; a text track whose
// frames cannot be (encrypted, another compression) is left out, with a line to the log.
//
// The stream is pulled from a ByteSource, so a network body can drive it as it arrives
// (ChunkPipe for a body delivered in chunks).
// What the extractor has found so far: every text track, and for each track with cues its
// WebVTT document as a data URI, by track number written in decimal (in byte order).
struct ExtractionSnapshot {
  bool done = false;
  std::vector<mkvSubTrack> tracks;
  std::map<std::string, std::string> vttByNumber;
};

class mkvExtractor {
 public:
  // Reports a snapshot; `final` is true once, at the end.
  using Notify = std::function<void(bool final)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Takes a diagnostic line, such as why a text track is left out.
  using LogLine = std::function<void(std::string_view line)>;

  // Largest subtitle block that is loaded; larger ones are skipped.
  static constexpr std::int64_t kMaxBlockBytes = 2 * 1024 * 1024;
  // Shortest gap between two snapshots while clusters are read.
  static constexpr std::chrono::milliseconds kReportInterval{2000};

  explicit mkvExtractor(LogLine log = {}, Clock clock = std::chrono::steady_clock::now)
      : log_(std::move(log)), clock_(std::move(clock)) {}

  // Reads the stream until it ends, reporting through `notify`: once after a Tracks element
  // with subtitle tracks, after clusters at most every two seconds while cues keep coming, and
  // finally with `final` true (also when there are no subtitle tracks). An error ends it
  // without the final report; so does cancellation.
  Result<void> run(std::stop_token cancel, ByteSource& source, const Notify& notify);

  // The tracks and cues found so far; `done` is `final`.
  ExtractionSnapshot snapshot(bool final);

 private:
  Result<void> parseInfo(ebmlReader& in, std::int64_t size);
  Result<void> parseTracks(ebmlReader& in, std::int64_t size);
  Result<void> parseTrackEntry(ebmlReader& in, std::int64_t size);
  Result<void> parseCluster(ebmlReader& in, std::stop_token cancel, std::int64_t size);
  Result<void> parseBlockGroup(ebmlReader& in, std::int64_t size, std::uint64_t clusterTimestamp);
  Result<void> handleBlock(ebmlReader& in, std::int64_t size, std::uint64_t clusterTimestamp);
  Result<std::optional<std::string>> readBlockIfSub(ebmlReader& in, std::int64_t size);
  void storeBlock(std::string_view block, std::uint64_t clusterTimestamp, std::uint64_t duration);

  bool isSubtitleTrack(std::uint64_t number) const;
  void leaveOut(std::uint64_t number, const std::string& why);

  LogLine log_;
  Clock clock_;
  std::uint64_t scale_ = 1'000'000;  // nanoseconds per timestamp tick
  // How each text track's frames are decoded. Only the task that runs the extraction touches
  // it, so it lives outside the lock.
  std::map<std::uint64_t, FrameDecoder> decoders_;

  std::mutex mu_;  // guards tracks_, cues_ and changed_
  std::map<std::uint64_t, mkvSubTrack> tracks_;
  std::map<std::uint64_t, std::vector<mkvCue>> cues_;
  bool changed_ = false;
};

}  // namespace lumaro::subtitles
