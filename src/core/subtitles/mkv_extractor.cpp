#include "core/subtitles/mkv_extractor.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <re2/re2.h>

#include "core/subtitles/data_uri.h"
#include "core/subtitles/vtt_conversion.h"

namespace lumaro::subtitles {

namespace {

// Matroska element IDs, marker bits included.
enum : std::uint32_t {
  kEBMLHeader = 0x1A45DFA3,
  kSegment = 0x18538067,
  kInfo = 0x1549A966,
  kTimestampScale = 0x2AD7B1,
  kTracks = 0x1654AE6B,
  kTrackEntry = 0xAE,
  kTrackNumber = 0xD7,
  kTrackType = 0x83,
  kCodecID = 0x86,
  kName = 0x536E,
  kLanguage = 0x22B59C,
  kLanguageBCP47 = 0x22B59D,
  kContentEncodings = 0x6D80,
  kCluster = 0x1F43B675,
  kTimestamp = 0xE7,
  kSimpleBlock = 0xA3,
  kBlockGroup = 0xA0,
  kBlock = 0xA1,
  kBlockDuration = 0x9B,
};

constexpr std::uint64_t kSubtitleTrackType = 17;

// The children a Cluster may hold. In a Cluster of unknown size, any other ID is the start of
// the next top-level element and ends the Cluster.
constexpr std::uint32_t kClusterChildren[] = {
    kTimestamp,          kSimpleBlock,    kBlockGroup,       0xA7 /* Position */,
    0xAB /* PrevSize */, 0xEC /* Void */, 0xBF /* CRC-32 */, 0x5854 /* SilentTracks */,
};

bool isClusterChild(std::uint32_t id) {
  return std::ranges::find(kClusterChildren, id) != std::end(kClusterChildren);
}

// The fields of a TrackEntry and the table that reads them: each child ID names its field and
// how the value is taken.
struct TrackFields {
  std::uint64_t number = 0;
  std::uint64_t type = 0;
  std::string codec;
  std::string name;
  std::string lang;
  ContentEncodings encodings;
};

enum class Take { number, text, textWhileUnset };

struct TrackFieldRule {
  std::uint32_t id;
  Take take;
  std::uint64_t TrackFields::*number;
  std::string TrackFields::*text;
};

constexpr TrackFieldRule kTrackFieldRules[] = {
    {kTrackNumber, Take::number, &TrackFields::number, nullptr},
    {kTrackType, Take::number, &TrackFields::type, nullptr},
    {kCodecID, Take::text, nullptr, &TrackFields::codec},
    {kName, Take::text, nullptr, &TrackFields::name},
    // The legacy language only counts while no language is known; the BCP 47 one always wins.
    {kLanguage, Take::textWhileUnset, nullptr, &TrackFields::lang},
    {kLanguageBCP47, Take::text, nullptr, &TrackFields::lang},
};

std::unexpected<Error> cancelled() {
  return fail("extraction cancelled");
}

std::int64_t clampToInt64(__int128 value) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  return value < lo ? lo : value > hi ? hi : static_cast<std::int64_t>(value);
}

// ticks × scale ÷ 1,000,000, saturated at the ends of the 64-bit range.
std::int64_t ticksToMs(__int128 ticks, std::uint64_t scale) {
  __int128 product;
  if (__builtin_mul_overflow(ticks, __int128(scale), &product)) {
    return ticks < 0 ? std::numeric_limits<std::int64_t>::min()
                     : std::numeric_limits<std::int64_t>::max();
  }
  return clampToInt64(product / 1'000'000);
}

std::string_view afterEightCommas(std::string_view payload) {
  std::size_t at = 0;
  for (int commas = 0; commas < 8; ++commas) {
    at = payload.find(',', at);
    if (at == std::string_view::npos) return payload;
    ++at;
  }
  return payload.substr(at);
}

}  // namespace

bool mkvExtractor::isSubtitleTrack(std::uint64_t number) const {
  // Every kept text track has a decoder and no other track has one; the decoders belong to the
  // reading task alone, so this asks for every block without taking the lock.
  return decoders_.contains(number);
}

Result<void> mkvExtractor::run(std::stop_token cancel, ByteSource& source, const Notify& notify) {
  BufferedReader buffered(source);
  ebmlReader in(buffered);

  auto header = in.readID();
  if (!header || *header != kEBMLHeader) return fail("not an MKV file");
  auto headerSize = in.readSize();
  if (!headerSize || *headerSize == ebmlReader::kUnknownSize) return fail("bad EBML header");
  if (auto skipped = in.skip(*headerSize); !skipped) return skipped;
  auto segment = in.readID();
  if (!segment || *segment != kSegment) return fail("no segment");
  // The Segment's size is not needed: its children are read until the stream ends, and a
  // stream broken right here ends at the first top-level read below.
  (void)in.readSize();

  auto lastReport = clock_();
  for (;;) {
    if (cancel.stop_requested()) return cancelled();
    auto id = in.readID();
    auto size = id ? in.readSize() : Result<std::int64_t>(0);
    if (!id || !size) {
      // Normally the end of the stream.
      notify(true);
      return {};
    }
    switch (*id) {
      case kInfo:
        if (auto done = parseInfo(in, *size); !done) return done;
        break;
      case kTracks: {
        if (auto done = parseTracks(in, *size); !done) return done;
        bool any;
        {
          std::lock_guard lock(mu_);
          any = !tracks_.empty();
        }
        if (!any) {
          notify(true);  // nothing to extract: the rest of the stream is not read
          return {};
        }
        notify(false);
        lastReport = clock_();
        break;
      }
      case kCluster: {
        if (auto done = parseCluster(in, cancel, *size); !done) return done;
        auto now = clock_();
        bool report = false;
        {
          std::lock_guard lock(mu_);
          if (changed_ && now - lastReport > kReportInterval) {
            changed_ = false;
            report = true;
          }
        }
        if (report) {
          notify(false);
          lastReport = now;
        }
        break;
      }
      default: {
        if (*size == ebmlReader::kUnknownSize) {
          char text[64];
          std::snprintf(text, sizeof text, "unexpected unknown-size element %x", *id);
          return fail(text);
        }
        if (auto skipped = in.skip(*size); !skipped) return skipped;
      }
    }
  }
}

Result<void> mkvExtractor::parseInfo(ebmlReader& in, std::int64_t size) {
  // An unknown size ends before it starts: the children are then read as top-level elements.
  return in.forEachChild(size, [&](std::uint32_t id, std::int64_t childSize) -> Result<void> {
    if (id != kTimestampScale) return in.skip(childSize);
    auto scale = in.readUint(childSize);
    if (!scale) return std::unexpected(scale.error());
    if (*scale != 0) scale_ = *scale;
    return {};
  });
}

Result<void> mkvExtractor::parseTracks(ebmlReader& in, std::int64_t size) {
  return in.forEachChild(size, [&](std::uint32_t id, std::int64_t childSize) {
    return id == kTrackEntry ? parseTrackEntry(in, childSize) : in.skip(childSize);
  });
}

Result<void> mkvExtractor::parseTrackEntry(ebmlReader& in, std::int64_t size) {
  TrackFields fields;
  auto done = in.forEachChild(size, [&](std::uint32_t id, std::int64_t childSize) -> Result<void> {
    if (id == kContentEncodings) return readContentEncodings(in, childSize, fields.encodings);
    const auto* rule = std::ranges::find(kTrackFieldRules, id, &TrackFieldRule::id);
    if (rule == std::end(kTrackFieldRules)) return in.skip(childSize);
    // A value that cannot be read leaves the field as it was; the next ID or size read then
    // reports the broken stream.
    if (rule->take == Take::number) {
      if (auto value = in.readUint(childSize)) fields.*(rule->number) = *value;
    } else if (auto value = in.readBytes(childSize)) {
      if (rule->take == Take::text || (fields.*(rule->text)).empty())
        fields.*(rule->text) = std::move(*value);
    }
    return {};
  });
  if (!done) return done;
  if (fields.type != kSubtitleTrackType || !fields.codec.starts_with("S_TEXT/")) return {};
  // The track is known only once its encodings are, so no snapshot ever lists a track whose
  // frames cannot be read.
  auto decoder = FrameDecoder::forEncodings(std::move(fields.encodings));
  if (!decoder) {
    leaveOut(fields.number, decoder.error().message);
    return {};
  }
  decoders_[fields.number] = std::move(*decoder);
  std::lock_guard lock(mu_);
  tracks_[fields.number] = mkvSubTrack{fields.number, std::move(fields.name),
                                       std::move(fields.lang), std::move(fields.codec)};
  return {};
}

void mkvExtractor::leaveOut(std::uint64_t number, const std::string& why) {
  // An earlier entry with this number is replaced by this one, which cannot be read.
  decoders_.erase(number);
  {
    std::lock_guard lock(mu_);
    tracks_.erase(number);
    cues_.erase(number);
  }
  if (log_) log_("text track " + std::to_string(number) + " left out: " + why);
}

Result<void> mkvExtractor::parseCluster(ebmlReader& in, std::stop_token cancel, std::int64_t size) {
  const bool unknownSize = size == ebmlReader::kUnknownSize;
  const std::int64_t end = in.position() + size;
  std::uint64_t clusterTimestamp = 0;
  while (unknownSize || in.position() < end) {
    if (cancel.stop_requested()) return cancelled();
    auto next = in.peekID();
    if (!next) return {};  // the end of the stream, or a broken one, ends the cluster
    if (unknownSize && !isClusterChild(*next)) return {};  // left for the top level
    in.advance(static_cast<std::size_t>(idLength(*next)));
    auto childSize = in.readSize();
    if (!childSize) return std::unexpected(childSize.error());
    // A child of unknown size reads nothing (readUint and skip take no bytes for it), so its
    // own children come next as if they belonged to the cluster.
    Result<void> done;
    switch (*next) {
      case kTimestamp:
        if (auto value = in.readUint(*childSize)) clusterTimestamp = *value;
        break;
      case kSimpleBlock:
        done = handleBlock(in, *childSize, clusterTimestamp);
        break;
      case kBlockGroup:
        done = parseBlockGroup(in, *childSize, clusterTimestamp);
        break;
      default:
        done = in.skip(*childSize);
    }
    if (!done) return done;
  }
  return {};
}

Result<void> mkvExtractor::parseBlockGroup(ebmlReader& in, std::int64_t size,
                                           std::uint64_t clusterTimestamp) {
  std::uint64_t duration = 0;
  std::optional<std::string> block;
  auto done = in.forEachChild(size, [&](std::uint32_t id, std::int64_t childSize) -> Result<void> {
    if (id == kBlockDuration) {
      if (auto value = in.readUint(childSize)) duration = *value;
    } else if (id == kBlock) {
      auto kept = readBlockIfSub(in, childSize);
      if (!kept) return std::unexpected(kept.error());
      if (*kept) block = std::move(*kept);
    } else {
      return in.skip(childSize);
    }
    return {};
  });
  if (!done) return done;
  if (block) storeBlock(*block, clusterTimestamp, duration);
  return {};
}

Result<void> mkvExtractor::handleBlock(ebmlReader& in, std::int64_t size,
                                       std::uint64_t clusterTimestamp) {
  auto kept = readBlockIfSub(in, size);
  if (!kept) return std::unexpected(kept.error());
  if (*kept) storeBlock(**kept, clusterTimestamp, 0);
  return {};
}

Result<std::optional<std::string>> mkvExtractor::readBlockIfSub(ebmlReader& in, std::int64_t size) {
  auto skipBlock = [&]() -> Result<std::optional<std::string>> {
    if (auto skipped = in.skip(size); !skipped) return std::unexpected(skipped.error());
    return std::nullopt;
  };
  if (size < 4) return skipBlock();
  // Only the track number is looked at before deciding; audio and video are never copied.
  auto head = in.source().peek(4);
  if (!head) return std::unexpected(head.error());
  if (head->empty() || static_cast<unsigned char>((*head)[0]) < 0x10) return skipBlock();
  auto first = static_cast<unsigned char>((*head)[0]);
  int len = vintLength(first);
  if (head->size() < static_cast<std::size_t>(len)) return skipBlock();
  std::uint64_t track = first & (0xFFu >> len);
  for (int k = 1; k < len; ++k)
    track = track << 8 | static_cast<unsigned char>((*head)[k]);
  if (size > kMaxBlockBytes || !isSubtitleTrack(track)) return skipBlock();
  auto bytes = in.readBytes(size);
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

void mkvExtractor::storeBlock(std::string_view block, std::uint64_t clusterTimestamp,
                              std::uint64_t duration) {
  if (block.size() < 4) return;
  auto first = static_cast<unsigned char>(block[0]);
  const int len = vintLength(first);
  if (len < 1 || len > 4 || block.size() < static_cast<std::size_t>(len) + 3) return;
  std::uint64_t track = first & (0xFFu >> len);
  for (int k = 1; k < len; ++k)
    track = track << 8 | static_cast<unsigned char>(block[k]);
  auto relative = static_cast<std::int16_t>(static_cast<unsigned char>(block[len]) << 8 |
                                            static_cast<unsigned char>(block[len + 1]));
  auto flags = static_cast<unsigned char>(block[len + 2]);
  if ((flags & 0x06) != 0) return;  // laced: several frames in one block, not used for text
  std::string codec;
  {
    std::lock_guard lock(mu_);
    auto it = tracks_.find(track);
    if (it == tracks_.end()) return;
    codec = it->second.codec;
  }
  // The frame as muxed; one whose decoding fails (corrupt, or too large once decoded) is
  // dropped alone. Decoding comes first: a stripped header may be the whole frame.
  auto decoder = decoders_.find(track);
  if (decoder == decoders_.end()) return;
  auto frame = decoder->second.decode(block.substr(static_cast<std::size_t>(len) + 3));
  if (!frame || frame->empty()) return;
  std::string_view payload = *frame;

  CueMarkup markup;
  if (codec.starts_with("S_TEXT/ASS") || codec.starts_with("S_TEXT/SSA")) {
    // ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV, Effect, Text
    markup = readCueMarkup(afterEightCommas(payload), Braces::AllAreMarkup);
  } else {
    markup.text = payload;
  }
  std::string cueText(trimSpace(markup.text));
  if (cueText.empty()) return;

  // Integer milliseconds, computed wide and saturated, so no stream can overflow them.
  std::int64_t start = ticksToMs(__int128(clusterTimestamp) + relative, scale_);
  std::int64_t length = ticksToMs(__int128(duration), scale_);
  if (length <= 0) length = 4000;
  std::int64_t end = clampToInt64(__int128(start) + length);

  std::lock_guard lock(mu_);
  cues_[track].push_back(mkvCue{start, end, std::move(cueText), markup.atTop});
  changed_ = true;
}

ExtractionSnapshot mkvExtractor::snapshot(bool final) {
  std::lock_guard lock(mu_);
  ExtractionSnapshot snapshot;
  snapshot.done = final;
  for (const auto& [number, track] : tracks_) {
    snapshot.tracks.push_back(track);
    auto it = cues_.find(number);
    if (it == cues_.end() || it->second.empty()) continue;
    std::vector<mkvCue> sorted = it->second;
    std::ranges::stable_sort(sorted, {}, &mkvCue::start);
    std::string vtt = "WEBVTT\n\n";
    for (const mkvCue& cue : sorted) {
      std::string timing = vttTime(cue.start) + " --> " + vttTime(cue.end);
      if (cue.atTop) timing += " line:0";
      appendVttCue(vtt, timing, cue.text);
    }
    snapshot.vttByNumber[std::to_string(number)] = vttDataURI(vtt);
  }
  return snapshot;
}

}  // namespace lumaro::subtitles
