/*
 * Reads a Matroska track's ContentEncodings into a list, then turns that list into a FrameDecoder
 * that undoes zlib compression and header stripping on each frame. EncodingReader walks the nested
 * elements through ebmlReader::forEachChild and fills one ContentEncoding per element. Anything it
 * cannot take in, such as an unknown size, an oversized value or too many encodings, is recorded
 * as a reason in ContentEncodings::unreadable, and reading goes on so the stream stays in step.
 * forEncodings refuses any track with such a reason and keeps only the frame steps, highest order
 * first, which decode then applies within kMaxFrameBytes.
 */
#include "core/subtitles/content_encoding.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

namespace lumaro::subtitles {

namespace {

// Matroska element IDs, marker bits included.
enum : std::uint32_t {
  kContentEncoding = 0x6240,
  kContentEncodingOrder = 0x5031,
  kContentEncodingScope = 0x5032,
  kContentEncodingType = 0x5033,
  kContentCompression = 0x5034,
  kContentCompAlgo = 0x4254,
  kContentCompSettings = 0x4255,
};

// Scope is a bit set, tested with &; type and algorithm are compared as whole values.
enum : std::uint64_t {
  kScopeFrames = 1,
  kScopeNextSettings = 4,
  kTypeCompression = 0,
  kTypeEncryption = 1,
  kAlgorithmZlib = 0,
  kAlgorithmBzlib = 1,
  kAlgorithmLzo = 2,
  kAlgorithmHeaderStripping = 3,
};

// Reads one ContentEncoding and what it holds, noting in `into` what cannot be taken in.
class EncodingReader {
 public:
  EncodingReader(ebmlReader& in, ContentEncodings& into) : in_(in), into_(into) {}

  // An unknown size is only noted: no children are read here, so the bytes that follow are left to
  // the caller. Children other than ContentEncoding are skipped unread.
  Result<void> encodings(std::int64_t size) {
    if (size == ebmlReader::kUnknownSize) return unreadable("content encodings of unknown size");
    return in_.forEachChild(size, [&](std::uint32_t id, std::int64_t childSize) {
      return id == kContentEncoding ? encoding(childSize) : in_.skip(childSize);
    });
  }

 private:
  Result<void> encoding(std::int64_t size) {
    if (size == ebmlReader::kUnknownSize) return unreadable("content encoding of unknown size");
    // Starts at the element defaults, so a child that is absent leaves its default in place.
    ContentEncoding read;
    auto done = in_.forEachChild(size, [&](std::uint32_t id, std::int64_t childSize) {
      switch (id) {
        case kContentEncodingOrder:
          return number(childSize, read.order);
        case kContentEncodingScope:
          return number(childSize, read.scope);
        case kContentEncodingType:
          return number(childSize, read.type);
        case kContentCompression:
          return compression(childSize, read);
        default:
          return in_.skip(childSize);
      }
    });
    // A stream error ends reading before anything is stored.
    if (!done) return done;
    // The count includes whatever `into` already held, so with 8 stored a ninth encoding is
    // consumed but dropped and the track marked unreadable.
    if (into_.list.size() == FrameDecoder::kMaxEncodings) return unreadable("too many encodings");
    into_.list.push_back(std::move(read));
    return {};
  }

  Result<void> compression(std::int64_t size, ContentEncoding& read) {
    if (size == ebmlReader::kUnknownSize) return unreadable("content compression of unknown size");
    return in_.forEachChild(size, [&](std::uint32_t id, std::int64_t childSize) -> Result<void> {
      if (id == kContentCompAlgo) return number(childSize, read.algorithm);
      if (id != kContentCompSettings) return in_.skip(childSize);
      // Settings longer than kMaxStrippedBytes (4096), or of unknown size, are noted and passed
      // over, so `settings` stays empty.
      if (childSize < 0 || childSize > static_cast<std::int64_t>(FrameDecoder::kMaxStrippedBytes)) {
        unreadable("compression settings too long");
        return in_.skip(childSize);
      }
      // At most 4096 bytes here, well under kMaxElementBytes, so readBytes always loads them.
      auto bytes = in_.readBytes(childSize);
      if (!bytes) return std::unexpected(bytes.error());
      read.settings = std::move(*bytes);
      return {};
    });
  }

  // A number of at most 8 bytes; anything else leaves the encodings unreadable.
  Result<void> number(std::int64_t size, std::uint64_t& field) {
    // A 9-byte value, for example, is skipped and the field keeps its default.
    if (size < 0 || size > 8) {
      unreadable("unreadable encoding value");
      return in_.skip(size);
    }
    auto value = in_.readUint(size);
    if (!value) return std::unexpected(value.error());
    field = *value;
    return {};
  }

  // Notes the first reason the encodings cannot be trusted; reading goes on.
  Result<void> unreadable(const char* why) {
    // Success is returned, so callers can return this result and still keep walking the siblings.
    if (into_.unreadable.empty()) into_.unreadable = why;
    return {};
  }

  ebmlReader& in_;
  ContentEncodings& into_;
};

}  // namespace

// A fresh reader per call; it appends to `into` and never clears it.
Result<void> readContentEncodings(ebmlReader& in, std::int64_t size, ContentEncodings& into) {
  return EncodingReader(in, into).encodings(size);
}

Result<FrameDecoder> FrameDecoder::forEncodings(ContentEncodings encodings) {
  // A single reason noted while reading rejects the whole track.
  if (!encodings.unreadable.empty()) return fail(encodings.unreadable);
  std::vector<ContentEncoding> steps;
  for (ContentEncoding& encoding : encodings.list) {
    // Settings that are themselves encoded would need undoing before use.
    if ((encoding.scope & kScopeNextSettings) != 0) return fail("encoded encoding settings");
    // Codec private data alone is never read here.
    if ((encoding.scope & kScopeFrames) == 0) continue;
    // Type 1 is encryption; any type other than 0 is unknown and refused too.
    if (encoding.type == kTypeEncryption) return fail("encrypted");
    if (encoding.type != kTypeCompression)
      return fail("encoding type " + std::to_string(encoding.type));
    // Only zlib and header stripping are kept as steps; any other algorithm fails the whole track.
    switch (encoding.algorithm) {
      case kAlgorithmZlib:
      case kAlgorithmHeaderStripping:
        steps.push_back(std::move(encoding));
        break;
      case kAlgorithmBzlib:
        return fail("bzlib compression");
      case kAlgorithmLzo:
        return fail("lzo compression");
      default:
        return fail("compression algorithm " + std::to_string(encoding.algorithm));
    }
  }
  // The last encoding applied is undone first.
  std::ranges::sort(steps, std::ranges::greater{}, &ContentEncoding::order);
  // Once sorted, equal orders sit next to each other: orders 1, 0, 0 stop at the pair of 0s and
  // fail.
  auto tie = std::ranges::adjacent_find(steps, {}, &ContentEncoding::order);
  if (tie != steps.end()) return fail("two encodings of order " + std::to_string(tie->order));
  return FrameDecoder(std::move(steps));
}

std::optional<std::string> FrameDecoder::decode(std::string_view frame) const {
  // A frame over 2 MiB is refused before it is copied.
  if (frame.size() > kMaxFrameBytes) return std::nullopt;
  std::string bytes(frame);
  for (const ContentEncoding& step : steps_) {
    if (step.algorithm == kAlgorithmZlib) {
      // The inflation limit is kMaxFrameBytes, so a tiny frame cannot grow past 2 MiB.
      auto inflated = inflateZlib(bytes, kMaxFrameBytes);
      if (!inflated) return std::nullopt;
      bytes = std::move(*inflated);
    } else {
      // Header stripping puts the stripped bytes back in front; the sum is checked first, so 4096
      // stripped bytes before a frame of exactly 2 MiB fails.
      if (step.settings.size() + bytes.size() > kMaxFrameBytes) return std::nullopt;
      bytes.insert(0, step.settings);
    }
  }
  return bytes;
}

Result<std::string> inflateZlib(std::string_view compressed, std::size_t limit) {
  // avail_in is a uInt, so longer input cannot be handed to zlib in one go.
  if (compressed.size() > UINT_MAX) return fail("zlib data too long");
  // Zeroed, so zalloc, zfree and opaque are null and zlib uses its own allocators.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return fail("zlib cannot start");
  // Frees zlib's state on every return, including the failures inside the loop.
  struct End {
    z_stream& stream;
    ~End() { inflateEnd(&stream); }
  } end{stream};
  // zlib reads through a non-const pointer but never writes the input.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char chunk[16 * 1024];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    int status = inflate(&stream, Z_NO_FLUSH);
    std::size_t produced = sizeof chunk - stream.avail_out;
    // out.size() never exceeds limit, so the subtraction cannot wrap; with out at limit minus 10
    // KiB, a 16 KiB chunk fails.
    if (produced > limit - out.size()) return fail("zlib data inflates too far");
    out.append(chunk, produced);
    // The final call's output is appended before its status is checked, so the last chunk is kept.
    if (status == Z_STREAM_END) return out;
    // Z_BUF_ERROR: the input ended before the stream did; the rest are broken streams.
    if (status != Z_OK) return fail("corrupt zlib data");
  }
}

}  // namespace lumaro::subtitles
