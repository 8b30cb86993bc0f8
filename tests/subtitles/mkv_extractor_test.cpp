#include "core/subtitles/mkv_extractor.h"

#include <gtest/gtest.h>

#include <thread>

#include "bridge/answers.h"
#include "core/json/json.h"
#include "ebml_builder.h"
#include "subtitle_test_util.h"

namespace lumaro::subtitles {
namespace {

using namespace ebml;

struct Outcome {
  Result<void> result;
  std::vector<Json> snapshots;  // one per report, taken inside the report
  std::vector<std::string> log;

  std::string vtt(std::size_t snapshot, const std::string& track) const {
    const Json& s = snapshots.at(snapshot);
    if (!s["vtt"].contains(track)) return "<none>";
    return testing::vttOfDataURI(s["vtt"][track].get<std::string>());
  }
  std::string lastVtt(const std::string& track) const { return vtt(snapshots.size() - 1, track); }
};

Outcome extract(ByteSource& source, std::stop_source cancel = {},
                mkvExtractor::Clock clock = std::chrono::steady_clock::now) {
  Outcome out;
  mkvExtractor extractor([&out](std::string_view line) { out.log.emplace_back(line); },
                         std::move(clock));
  out.result = extractor.run(cancel.get_token(), source, [&](bool final) {
    auto parsed = parseJSON(bridge::extractionSnapshotJSON(extractor.snapshot(final)));
    out.snapshots.push_back(parsed ? *parsed : Json());
  });
  return out;
}

Outcome extract(const std::string& bytes, std::size_t maxChunk = SIZE_MAX) {
  MemorySource source(bytes, maxChunk);
  return extract(source);
}

std::string errorOf(const Outcome& o) {
  return o.result ? "<no error>" : o.result.error().message;
}

const std::string kTracks =
    element(0x1654AE6B, trackEntry({1, 1, "V_MPEG4/ISO/AVC", "", "und", "und"}) +
                            trackEntry({3, 17, "S_TEXT/UTF8", "English", "eng", "en-US"}) +
                            trackEntry({12, 17, "S_TEXT/ASS", "Signs", "per", "fa-IR", true}) +
                            trackEntry({4, 17, "S_VOBSUB", "Pictures", "eng", ""}) +
                            trackEntry({5, 17, "S_TEXT/WEBVTT", "", "", ""}));

// One stream with every kind of block the extractor must keep or drop.
std::string richStream() {
  std::string video(3000, '\x42');
  return start() + info(1'000'000) + element(0xEC, std::string(10, '\0')) + kTracks +
         cluster(
             61'000,
             simpleBlock(1, 0, video) +                 // video: skipped unread
                 simpleBlock(3, -500, "  Hello\r\n") +  // no duration: 4 s
                 blockGroup(12, 250, "0,0,Default,,0,0,0,,{\\an8}Hi, {\\b1}you\\Nthere", 1500) +
                 simpleBlock(3, 100, "laced", 0x82) +                    // lacing bits: dropped
                 simpleBlock(3, 200, "") +                               // nothing after the header
                 simpleBlock(12, 300, "0,0,Default,,0,0,0,,{\\i1}  ") +  // empty once cleaned
                 simpleBlock(12, 400, "only,three,fields") +  // not nine fields: the whole payload
                 simpleBlock(7, 0, "unknown track")) +
         element(0x1C53BB6B, "cues are skipped") + cluster(1000, blockGroup(3, 0, "Earlier", 0));
}

TEST(MkvExtractor, KeepsTextCuesOfSubtitleTracksOnly) {
  Outcome o = extract(richStream());
  ASSERT_TRUE(o.result) << errorOf(o);
  ASSERT_EQ(o.snapshots.size(), 2u);  // the track list, then the final one
  EXPECT_EQ(o.snapshots[0].dump(),
            R"({"done":false,"tracks":[)"
            R"({"num":3,"name":"English","lang":"en-US","codec":"S_TEXT/UTF8"},)"
            R"({"num":5,"name":"","lang":"","codec":"S_TEXT/WEBVTT"},)"
            R"({"num":12,"name":"Signs","lang":"fa-IR","codec":"S_TEXT/ASS"}],"vtt":{}})");
  EXPECT_EQ(o.snapshots[1]["done"], true);
  EXPECT_EQ(o.snapshots[1]["tracks"], o.snapshots[0]["tracks"]);
  // Keys in byte order ("12" before "3"); the track without cues has none.
  EXPECT_EQ(o.snapshots[1]["vtt"].dump().substr(0, 6), R"({"12":)");
  EXPECT_FALSE(o.snapshots[1]["vtt"].contains("5"));
  EXPECT_EQ(o.lastVtt("3"),
            "WEBVTT\n\n00:00:01.000 --> 00:00:05.000\nEarlier\n\n"
            "00:01:00.500 --> 00:01:04.500\nHello\n\n");
  EXPECT_EQ(o.lastVtt("12"),
            "WEBVTT\n\n00:01:01.250 --> 00:01:02.750 line:0\nHi, you\nthere\n\n"
            "00:01:01.400 --> 00:01:05.400\nonly,three,fields\n\n");
}

// Text tracks whose frames were compressed or had a header stripped when muxed: the frames each
// holds (one SimpleBlock each, 100 ms apart) and the cue texts that must come out, in order.
struct DecodedTrack {
  std::string codec;
  std::string encodings;
  std::vector<std::string> frames;
  std::vector<std::string> cues;
};

std::vector<DecodedTrack> decodedTracks() {
  std::string good = zlibCompressed("Deflated words");
  // Corrupt, cut short, inflating beyond the 2 MiB a frame may have, and empty frames are
  // dropped one by one.
  std::vector<std::string> zlibFrames = {good,
                                         "not zlib at all",
                                         good.substr(0, good.size() - 3),
                                         zlibCompressed(std::string(3 * 1024 * 1024, 'a')),
                                         "",
                                         zlibCompressed("  Still read\r\n")};
  return {
      {"S_TEXT/UTF8", contentEncodings({kZlib}), zlibFrames, {"Deflated words", "Still read"}},
      // The whole frame may be the stripped header.
      {"S_TEXT/UTF8",
       contentEncodings({stripped("Hello ")}),
       {"stripped", "", "again"},
       {"Hello stripped", "Hello", "Hello again"}},
      // Undone from the highest order: inflated, then the header put back. Listed out of order.
      {"S_TEXT/ASS",
       contentEncodings({Encoding{.order = 1}, stripped("0,0,Default,,0,0,0,,", 0)}),
       {zlibCompressed("{\\b1}Bold\\Nline")},
       {"Bold\nline"}},
      // Encrypted codec private data alone leaves the frames as stored.
      {"S_TEXT/UTF8", contentEncodings({Encoding{.scope = 2, .type = 1}}), {"plain"}, {"plain"}},
  };
}

// Text tracks whose frames cannot be read, and why each is left out.
struct UnreadableTrack {
  std::string encodings;
  std::string why;
};

std::vector<UnreadableTrack> unreadableTracks() {
  return {
      {contentEncodings({Encoding{.type = 1}}), "encrypted"},
      {contentEncodings({Encoding{.algorithm = 1}}), "bzlib compression"},
      {contentEncodings({Encoding{.algorithm = 2}}), "lzo compression"},
      {contentEncodings({Encoding{.algorithm = 9}}), "compression algorithm 9"},
      {contentEncodings({Encoding{.type = 7}}), "encoding type 7"},
      {contentEncodings({Encoding{.order = 1, .scope = 4}, stripped("x")}),
       "encoded encoding settings"},
      {contentEncodings({stripped("a"), stripped("b")}), "two encodings of order 0"},
      {contentEncodings({stripped(std::string(4097, 'h'))}), "compression settings too long"},
      {unknownSizeElement(0x6D80, ""), "content encodings of unknown size"},
  };
}

constexpr std::uint64_t kFirstDecoded = 2;
constexpr std::uint64_t kFirstUnreadable = 20;

std::string encodedStream() {
  std::string entries, blocks;
  std::uint64_t number = kFirstDecoded;
  for (const DecodedTrack& t : decodedTracks()) {
    entries += trackEntry({number, 17, t.codec, "", "", "", false, t.encodings});
    for (std::size_t k = 0; k < t.frames.size(); ++k)
      blocks += simpleBlock(number, static_cast<std::int16_t>(100 * k), t.frames[k]);
    ++number;
  }
  number = kFirstUnreadable;
  for (const UnreadableTrack& t : unreadableTracks()) {
    entries += trackEntry({number, 17, "S_TEXT/UTF8", "", "", "", false, t.encodings});
    blocks += simpleBlock(number++, 0, "secret");
  }
  // A track first read as plain, then declared again encrypted: the later entry wins.
  entries += trackEntry({number, 17, "S_TEXT/UTF8", "", "", ""}) +
             trackEntry({number, 17, "S_TEXT/UTF8", "", "", "", false,
                         contentEncodings({Encoding{.type = 1}})});
  blocks += simpleBlock(number, 0, "secret");
  // A video track with a stripped header is no concern of the extractor.
  entries +=
      trackEntry({1, 1, "V_MPEG4/ISO/AVC", "", "", "", false, contentEncodings({stripped("v")})});
  return start() + element(0x1654AE6B, entries) + cluster(0, blocks);
}

// The cue texts of a WebVTT document, in order.
std::vector<std::string> cueTexts(const std::string& vtt) {
  std::vector<std::string> texts;
  for (std::size_t at = 0; (at = vtt.find(" --> ", at)) != std::string::npos;) {
    std::size_t from = vtt.find('\n', at) + 1;
    at = vtt.find("\n\n", from);
    texts.push_back(vtt.substr(from, at - from));
  }
  return texts;
}

TEST(MkvExtractor, DecodesCompressedTextTracksAndLeavesOutTheUnreadable) {
  Outcome o = extract(encodedStream());
  ASSERT_TRUE(o.result) << errorOf(o);
  ASSERT_EQ(o.snapshots.size(), 2u);
  // Only the decodable tracks are ever listed, from the first snapshot on.
  std::vector<std::uint64_t> expected;
  for (std::uint64_t k = 0; k < decodedTracks().size(); ++k)
    expected.push_back(kFirstDecoded + k);
  for (const Json& snapshot : o.snapshots) {
    std::vector<std::uint64_t> listed;
    for (const Json& track : snapshot["tracks"])
      listed.push_back(track["num"].get<std::uint64_t>());
    EXPECT_EQ(listed, expected);
  }
  std::uint64_t number = kFirstDecoded;
  for (const DecodedTrack& t : decodedTracks()) {
    SCOPED_TRACE(number);
    EXPECT_EQ(cueTexts(o.lastVtt(std::to_string(number++))), t.cues);
  }
  std::vector<std::string> log;
  number = kFirstUnreadable;
  for (const UnreadableTrack& t : unreadableTracks())
    log.push_back("text track " + std::to_string(number++) + " left out: " + t.why);
  log.push_back("text track " + std::to_string(number) + " left out: encrypted");
  EXPECT_EQ(o.log, log);
  EXPECT_EQ(o.snapshots.back()["vtt"].size(), decodedTracks().size());
}

TEST(MkvExtractor, ShortReadsOfTheSourceChangeNothing) {
  for (const std::string& stream : {richStream(), encodedStream()}) {
    Outcome whole = extract(stream);
    for (std::size_t chunk : {1u, 3u, 7u, 4096u}) {
      Outcome pieces = extract(stream, chunk);
      ASSERT_TRUE(pieces.result) << chunk << ": " << errorOf(pieces);
      ASSERT_EQ(pieces.snapshots.size(), whole.snapshots.size());
      EXPECT_EQ(pieces.snapshots.back(), whole.snapshots.back()) << chunk;
      EXPECT_EQ(pieces.log, whole.log);
    }
  }
}

TEST(MkvExtractor, TimestampScaleAndTimeArithmetic) {
  std::string tracks = element(0x1654AE6B, trackEntry({2, 17, "S_TEXT/UTF8", "", "", ""}));
  // 10 ms ticks; the duration is scaled too.
  Outcome o =
      extract(start() + info(10'000'000) + tracks + cluster(100, blockGroup(2, -5, "x", 30)));
  ASSERT_TRUE(o.result) << errorOf(o);
  EXPECT_EQ(o.lastVtt("2"), "WEBVTT\n\n00:00:00.950 --> 00:00:01.250\nx\n\n");

  // A zero TimestampScale keeps the default; a start before zero prints as zero.
  o = extract(start() + info(0) + tracks + cluster(0, simpleBlock(2, -2000, "early")));
  EXPECT_EQ(o.lastVtt("2"), "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nearly\n\n");

  // Hostile scales and timestamps neither overflow nor crash.
  o = extract(start() + info(0xFFFFFFFFFFFFFFFF) + tracks +
              cluster(0xFFFFFFFFFFFFFFFF, blockGroup(2, 32767, "far", 0xFFFFFFFFFFFFFFFF)));
  ASSERT_TRUE(o.result) << errorOf(o);
  EXPECT_NE(o.lastVtt("2").find("\nfar\n"), std::string::npos);
}

TEST(MkvExtractor, NoTextTrackEndsRightAfterTracks) {
  std::string tracks = element(0x1654AE6B, trackEntry({1, 1, "V_VP9", "", "", ""}) +
                                               trackEntry({2, 17, "S_HDMV/PGS", "", "", ""}) +
                                               trackEntry({3, 1, "S_TEXT/UTF8", "", "", ""}));
  // What follows Tracks is never read, broken or not.
  Outcome o = extract(start() + tracks + "\x01\x02 garbage");
  ASSERT_TRUE(o.result) << errorOf(o);
  ASSERT_EQ(o.snapshots.size(), 1u);
  EXPECT_EQ(o.snapshots[0].dump(), R"({"done":true,"tracks":[],"vtt":{}})");
}

TEST(MkvExtractor, StreamErrorsAndWhereTheyEndTheRun) {
  std::string tracks = element(0x1654AE6B, trackEntry({2, 17, "S_TEXT/UTF8", "", "", ""}));
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;  // empty: a normal end with a final report
  } cases[] = {
      {"empty", "", "not an MKV file"},
      {"another format", "RIFF....WAVE", "not an MKV file"},
      {"header of unknown size", element(0x1A45DFA3, "").substr(0, 4) + kUnknownSize,
       "bad EBML header"},
      {"header without a size", idBytes(0x1A45DFA3), "bad EBML header"},
      {"no segment", header() + tracks, "no segment"},
      {"nothing after the header", header(), "no segment"},
      {"an unknown-size top-level element", start() + tracks + unknownSizeElement(0x1254C367, ""),
       "unexpected unknown-size element 1254c367"},
      {"a broken ID inside Tracks", start() + element(0x1654AE6B, "\x05\x81\x01"),
       "invalid EBML ID byte 0x05"},
      {"a broken size inside Info",
       start() + element(0x1549A966, std::string("\x2A\xD7\xB1\x00", 4)),
       "invalid EBML size byte 0x00"},
      {"Tracks cut short",
       start() + element(0x1654AE6B, trackEntry({2, 17, "S_TEXT/UTF8", "", "", ""})).substr(0, 12),
       "unexpected end of stream"},
      {"a Block cut short",
       start() + tracks + cluster(0, blockGroup(2, 0, "abcdef", 0)).substr(0, 16),
       "unexpected end of stream"},
      {"a skipped element cut short", start() + tracks + element(0x1254C367, "tags").substr(0, 7),
       "unexpected end of stream"},
      {"a segment without its size", header() + idBytes(0x18538067), ""},
      {"a broken ID between top-level elements", start() + tracks + "\x02\x03", ""},
      {"a broken size between top-level elements",
       start() + tracks + idBytes(0x1254C367) + std::string(1, '\0'), ""},
      {"a cluster ends at a broken ID",
       start() + tracks + cluster(0, simpleBlock(2, 0, "kept") + "\x03"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o = extract(c.bytes);
    if (c.error.empty()) {
      EXPECT_TRUE(o.result) << errorOf(o);
      ASSERT_FALSE(o.snapshots.empty());
      EXPECT_EQ(o.snapshots.back()["done"], true);
    } else {
      EXPECT_EQ(errorOf(o), c.error);
      for (const Json& s : o.snapshots)
        EXPECT_EQ(s["done"], false);
    }
  }
}

TEST(MkvExtractor, UnknownSizeClustersEndAtTheNextTopLevelElement) {
  std::string tracks = element(0x1654AE6B, trackEntry({2, 17, "S_TEXT/UTF8", "", "", ""}));
  std::string bytes =
      start() + tracks +
      unknownSizeElement(0x1F43B675, uintElement(0xE7, 1000) + simpleBlock(2, 0, "one") +
                                         element(0xEC, "void") + uintElement(0xA7, 5)) +
      unknownSizeElement(0x1F43B675, uintElement(0xE7, 5000) + simpleBlock(2, 0, "two")) +
      element(0x1254C367, "tags end the cluster") +
      // A BlockGroup of unknown size reads nothing: its Block then counts as a cluster child,
      // which is skipped, and the cluster goes on.
      element(0x1F43B675, uintElement(0xE7, 9000) + unknownSizeElement(0xA0, "") +
                              element(0xA1, blockBody(2, 0, 0, "lost")) +
                              simpleBlock(2, 0, "three"));
  Outcome o = extract(bytes);
  ASSERT_TRUE(o.result) << errorOf(o);
  EXPECT_EQ(o.lastVtt("2"),
            "WEBVTT\n\n00:00:01.000 --> 00:00:05.000\none\n\n00:00:05.000 --> 00:00:09.000\ntwo\n\n"
            "00:00:09.000 --> 00:00:13.000\nthree\n\n");
}

TEST(MkvExtractor, OversizedDataIsSkippedNotLoaded) {
  std::string tracks = element(
      0x1654AE6B,
      // A 9 MiB CodecPrivate is skipped; the entry still counts.
      element(0xAE, uintElement(0xD7, 2) + uintElement(0x83, 17) +
                        element(0x63A2, std::string(9 << 20, 'p')) + element(0x86, "S_TEXT/UTF8")));
  std::string big(2 * 1024 * 1024, 'b');  // with its 4 header bytes, past the 2 MiB block limit
  std::string bytes =
      start() + tracks +
      cluster(0, simpleBlock(2, 0, big) + simpleBlock(2, 10, "small") + simpleBlock(1, 0, big));
  Outcome o = extract(bytes);
  ASSERT_TRUE(o.result) << errorOf(o);
  EXPECT_EQ(o.lastVtt("2"), "WEBVTT\n\n00:00:00.010 --> 00:00:04.010\nsmall\n\n");

  // A 9 MiB track name is skipped too, leaving the name empty.
  tracks = element(0x1654AE6B, element(0xAE, uintElement(0xD7, 2) + uintElement(0x83, 17) +
                                                 element(0x536E, std::string(9 << 20, 'n')) +
                                                 element(0x86, "S_TEXT/UTF8")));
  o = extract(start() + tracks);
  ASSERT_TRUE(o.result) << errorOf(o);
  EXPECT_EQ(o.snapshots.back()["tracks"][0]["name"], "");
}

TEST(MkvExtractor, ValueElementsOfUnknownSizeAreReadAsNothing) {
  // The name and the cluster timestamp say "unknown size": nothing is read for them, the fields
  // keep their values, and reading goes on with the next element.
  std::string tracks = element(
      0x1654AE6B, element(0xAE, uintElement(0xD7, 2) + uintElement(0x83, 17) + idBytes(0x536E) +
                                    kUnknownSize8 + element(0x86, "S_TEXT/UTF8")));
  std::string bytes = start() + info(1'000'000) + tracks +
                      element(0x1F43B675, idBytes(0xE7) + kUnknownSize + idBytes(0x9B) +
                                              kUnknownSize + simpleBlock(2, 7, "cue"));
  Outcome o = extract(bytes);
  ASSERT_TRUE(o.result) << errorOf(o);
  EXPECT_EQ(o.snapshots.back()["tracks"][0]["name"], "");
  EXPECT_EQ(o.lastVtt("2"), "WEBVTT\n\n00:00:00.007 --> 00:00:04.007\ncue\n\n");

  // TimestampScale of unknown size, and a Tracks element of unknown size whose entries are
  // then read as top-level elements: no track is known, so the run ends at once.
  o = extract(start() + element(0x1549A966, idBytes(0x2AD7B1) + kUnknownSize) +
              unknownSizeElement(0x1654AE6B, ""));
  ASSERT_TRUE(o.result) << errorOf(o);
  EXPECT_EQ(o.snapshots.back().dump(), R"({"done":true,"tracks":[],"vtt":{}})");
}

TEST(MkvExtractor, ReportsAtMostEveryTwoSecondsWhileCuesChange) {
  std::string bytes = start() + element(0x1654AE6B, trackEntry({2, 17, "S_TEXT/UTF8", "", "", ""}));
  // Seven clusters with a cue, then three without.
  for (int k = 0; k < 7; ++k)
    bytes += cluster(1000 * k, simpleBlock(2, 0, "cue " + std::to_string(k)));
  for (int k = 7; k < 10; ++k)
    bytes += cluster(1000 * k, simpleBlock(1, 0, "video"));
  // Each look at the clock moves it on by one second.
  auto now = std::chrono::steady_clock::time_point{};
  auto clock = [&now] { return now += std::chrono::seconds(1); };
  MemorySource source(bytes);
  Outcome o = extract(source, {}, clock);
  ASSERT_TRUE(o.result) << errorOf(o);
  std::vector<std::size_t> cueCounts;
  for (const Json& s : o.snapshots) {
    std::string vtt =
        s["vtt"].contains("2") ? testing::vttOfDataURI(s["vtt"]["2"].get<std::string>()) : "";
    std::size_t cues = 0;
    for (std::size_t at = 0; (at = vtt.find("-->", at)) != std::string::npos; ++at)
      ++cues;
    cueCounts.push_back(cues);
  }
  // The track list at clock 2; reports after the clusters read at clocks 5 and 8; the seventh
  // cue waits for the next cluster more than two seconds on (clock 11, a video-only one); after
  // that nothing changes and nothing is reported until the final snapshot.
  EXPECT_EQ(cueCounts, (std::vector<std::size_t>{0, 3, 6, 7, 7}));
}

TEST(MkvExtractor, CancellationEndsTheRunWithoutAnotherReport) {
  std::string bytes = start() +
                      element(0x1654AE6B, trackEntry({2, 17, "S_TEXT/UTF8", "", "", ""})) +
                      cluster(0, simpleBlock(2, 0, "never"));
  std::stop_source cancel;
  mkvExtractor extractor;
  int reports = 0;
  MemorySource source(bytes);
  auto result = extractor.run(cancel.get_token(), source, [&](bool) {
    ++reports;
    cancel.request_stop();  // the page went away after the track list
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "extraction cancelled");
  EXPECT_EQ(reports, 1);

  std::stop_source early;
  early.request_stop();
  MemorySource again(bytes);
  Outcome o = extract(again, early);
  EXPECT_EQ(errorOf(o), "extraction cancelled");
  EXPECT_TRUE(o.snapshots.empty());
}

TEST(MkvExtractor, ChunkPipeFeedsTheExtractorFromAnotherThread) {
  const std::string bytes = richStream();
  ChunkPipe pipe(1000);
  std::thread producer([&] {
    for (std::size_t at = 0; at < bytes.size(); at += 777) {
      if (!pipe.push(std::string_view(bytes).substr(at, 777))) return;
    }
    pipe.finish();
  });
  Outcome piped = extract(pipe);
  producer.join();
  ASSERT_TRUE(piped.result) << errorOf(piped);
  EXPECT_EQ(piped.snapshots.back(), extract(bytes).snapshots.back());

  // A broken transfer reaches the parser as the source's error; a closed pipe stops the producer.
  ChunkPipe broken;
  ASSERT_TRUE(
      broken.push((start() + element(0x1654AE6B, trackEntry({2, 17, "S_TEXT/UTF8", "", "", ""})))
                      .substr(0, 30)));
  broken.finish(Error{"connection reset"});
  EXPECT_EQ(errorOf(extract(broken)), "connection reset");
  ChunkPipe closed(4);
  ASSERT_TRUE(closed.push("abcd"));
  std::thread blocked([&] { EXPECT_FALSE(closed.push("efgh")); });
  closed.close();
  blocked.join();
}

// Reads only and never skips without a copy, as a file does.
class CopyingSource final : public ByteSource {
 public:
  explicit CopyingSource(std::string_view bytes) : inner_(bytes) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    return inner_.read(buffer, size);
  }

 private:
  MemorySource inner_;
};

TEST(MkvExtractor, SkippingAndCopyingSourcesAgreeWhereverTheStreamEnds) {
  // Skipped data never reaches the reader's buffer from a source that skips without a copy; a
  // stream cut anywhere must still end the same way, with the same snapshots.
  const std::string stream = richStream();
  // Every cut, but inside the long video payload, where any cut is like the next, every 100th.
  const std::size_t video = stream.find(std::string(3000, '\x42'));
  ASSERT_NE(video, std::string::npos);
  auto inVideo = [&](std::size_t cut) { return cut > video && cut + 100 < video + 3000; };
  for (std::size_t cut = 0; cut <= stream.size(); cut += inVideo(cut) ? 100 : 1) {
    const std::string_view part = std::string_view(stream).substr(0, cut);
    MemorySource skipping(part, 64);
    CopyingSource copying(part);
    Outcome skipped = extract(skipping);
    Outcome copied = extract(copying);
    ASSERT_EQ(errorOf(skipped), errorOf(copied)) << cut;
    ASSERT_EQ(skipped.snapshots, copied.snapshots) << cut;
    ASSERT_EQ(skipped.log, copied.log) << cut;
  }
}

}  // namespace
}  // namespace lumaro::subtitles
