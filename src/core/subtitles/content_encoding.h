#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/subtitles/ebml_reader.h"

namespace lumaro::subtitles {

// One ContentEncoding of a Matroska track: how the muxer changed the track's data. Fields start
// at the element defaults.
struct ContentEncoding {
  std::uint64_t order = 0;  // the muxer applied encodings in rising order
  std::uint64_t scope = 1;  // bit 1: frames; 2: codec private data; 4: the next encoding's settings
  std::uint64_t type = 0;   // 0: compression; 1: encryption
  std::uint64_t algorithm = 0;  // ContentCompAlgo: 0 zlib, 1 bzlib, 2 lzo, 3 header stripping
  std::string settings;         // ContentCompSettings: for header stripping, the stripped bytes
};

// The encodings of one track, as read from its ContentEncodings.
struct ContentEncodings {
  std::vector<ContentEncoding> list;
  // Why they could not be read whole (an element of unknown or unreasonable size, too many of
  // them); empty when they were. A track with half-known encodings cannot be decoded safely.
  std::string unreadable;
};

// Reads a ContentEncodings element of `size` bytes into `into`. Only stream errors are errors;
// what cannot be taken in is noted in `into.unreadable`.
Result<void> readContentEncodings(ebmlReader& in, std::int64_t size, ContentEncodings& into);

// Gives back a track's frames as they were before muxing.
class FrameDecoder {
 public:
  // Largest frame a decoding may give, the same as the largest subtitle block loaded; a larger
  // one is dropped, so a small hostile frame cannot inflate into a large allocation.
  static constexpr std::size_t kMaxFrameBytes = 2 * 1024 * 1024;
  // Longest stripped header taken in. It is added to every frame, so a long one would let tiny
  // blocks grow into large cues; muxers strip a few bytes.
  static constexpr std::size_t kMaxStrippedBytes = 4096;
  // Most encodings one track may have; muxers write one.
  static constexpr std::size_t kMaxEncodings = 8;

  // Frames as stored.
  FrameDecoder() = default;

  // The decoding for a track with these encodings, or why its frames cannot be read: encrypted,
  // an unsupported compression, encodings whose order is ambiguous or that could not be read.
  // Encodings whose scope leaves the frames alone are passed over.
  static Result<FrameDecoder> forEncodings(ContentEncodings encodings);

  // The frame before muxing; none when it is corrupt or would decode beyond kMaxFrameBytes.
  std::optional<std::string> decode(std::string_view frame) const;

 private:
  explicit FrameDecoder(std::vector<ContentEncoding> steps) : steps_(std::move(steps)) {}

  std::vector<ContentEncoding> steps_;  // the encodings of the frames, highest order first
};

// A zlib stream inflated whole; an error when it is corrupt, cut short or would give more than
// `limit` bytes.
Result<std::string> inflateZlib(std::string_view compressed, std::size_t limit);

}  // namespace lumaro::subtitles
