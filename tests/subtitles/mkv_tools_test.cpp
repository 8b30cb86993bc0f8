// The extractor against Matroska files made at test time by real muxers, checked against what
// the reference extractor (mkvextract) takes out of the same files.

#include <gtest/gtest.h>

#include <map>

#include "bridge/answers.h"
#include "core/json/json.h"
#include "core/subtitles/mkv_extractor.h"
#include "core/subtitles/text_decoding.h"
#include "core/subtitles/vtt_conversion.h"
#include "mkv_tools.h"
#include "subtitle_test_util.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace lumaro::subtitles {
namespace {

using test::shellQuote;

// Four cues, one spanning two lines; the third ends after the two-second video and the fourth
// starts an hour in. This is why the tests expect 4 cues for the English track and its kept text
// after muxing.
const char* const kEnglishSrt =
    "1\n00:00:00,200 --> 00:00:00,900\nHello, world\n\n"
    "2\n00:00:01,000 --> 00:00:01,450\nTwo lines\nof text\n\n"
    "3\n00:00:01,500 --> 00:00:02,750\nPast the end of the video\n\n"
    "4\n01:00:00,250 --> 01:00:01,000\nAn hour later\n";
const char* const kPersianSrt =
    "1\n00:00:00,300 --> 00:00:01,300\nسلام، دنیا\n\n"
    "2\n00:00:01,400 --> 00:00:01,900\nچشم‌انداز پاک\n";
// Two Dialogue events make the two Signs cues. The first has override tags, commas inside its text
// and a \N break. The second sits on layer 1 and has a Name field.
const char* const kSignsAss =
    "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, "
    "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
    "Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: "
    "Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,"
    "10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.10,0:00:00.95,Default,,0,0,0,,{\\an8}Sign, with {\\b1}commas{\\b0}\\Nand "
    "a break\n"
    "Dialogue: 1,0:00:01.25,0:00:01.80,Default,Bob,0,0,0,,Plain words\n";

// Each test gets a fresh temporary directory holding the three sources and a two-second Matroska
// audio/video file, which the tests mux together with mkvmerge or ffmpeg.
class MkvToolsTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so a missing ffmpeg, mkvmerge or mkvextract is reported as a failure
  // before the tests start.
  static void SetUpTestSuite() { testing::requireMuxTools(); }

  // Each test rebuilds every input, so no test depends on files another one wrote; this includes
  // one ffmpeg encode per test.
  void SetUp() override {
    test::writeFile(dir_ / "en.srt", kEnglishSrt);
    test::writeFile(dir_ / "fa.srt", kPersianSrt);
    test::writeFile(dir_ / "signs.ass", kSignsAss);
    testing::makeTinyAudioVideo(dir_.path(), "av.mkv");
  }

  void sh(const std::string& command) { testing::runShell(command); }
  // Shell-quoted so names can be pasted straight into the command strings below.
  std::string path(const std::string& name) { return testing::quotedPath(dir_.path(), name); }

  // Runs the extractor over the file; the snapshots it reported.
  std::vector<Json> extract(const std::string& name) {
    // EXPECT rather than ASSERT because the function returns a value. On failure it gives an empty
    // list, which the callers' size asserts then catch.
    auto source = FileSource::open(dir_ / name);
    EXPECT_TRUE(source);
    if (!source) return {};
    mkvExtractor extractor;
    std::vector<Json> snapshots;
    // The callback runs each time the extractor reports. Each snapshot goes through the bridge's
    // JSON writer and is parsed back, so tests compare the JSON form. A parse failure still pushes
    // a null Json, so the list length equals the number of reports.
    auto result = extractor.run({}, **source, [&](bool final) {
      snapshots.push_back(
          parseJSON(bridge::extractionSnapshotJSON(extractor.snapshot(final))).value_or(Json()));
    });
    // The message operand is only evaluated when the expectation fails, so error() is read only on
    // a failed result.
    EXPECT_TRUE(result) << result.error().message;
    return snapshots;
  }

  std::string referenceVtt(const std::string& file, std::uint64_t number,
                           const std::string& extension) {
    return testing::referenceVtt(dir_.path(), file, number, extension);
  }

  test::TempDir dir_;
};

using testing::countCues;
using testing::ourVtt;

TEST_F(MkvToolsTest, SeveralTracksMatchTheReferenceExtraction) {
  // Short clusters so the cues spread over many of them; mkvmerge writes text cues as block
  // groups with durations and laces the audio.
  sh("mkvmerge -q --cluster-length 300ms -o " + path("multi.mkv") + " " + path("av.mkv") +
     " --language 0:en-GB --track-name 0:English " + path("en.srt") +
     " --language 0:fa --track-name 0:Persian " + path("fa.srt") +
     " --language 0:pt-BR --track-name 0:Signs " + path("signs.ass"));
  auto snapshots = extract("multi.mkv");
  // At least an early snapshot and the final one.
  ASSERT_GE(snapshots.size(), 2u);
  EXPECT_EQ(snapshots.front()["done"], false);
  // The first report comes before any cue text, so it has no vtt entries.
  EXPECT_TRUE(snapshots.front()["vtt"].empty());
  const Json& last = snapshots.back();
  EXPECT_EQ(last["done"], true);
  // Only text tracks are listed. Numbers 3 to 5 follow the video and audio from av.mkv, which
  // comes first on the mkvmerge command line; the SubRip tracks carry S_TEXT/UTF8 and the script
  // S_TEXT/ASS.
  EXPECT_EQ(last["tracks"].dump(),
            R"([{"num":3,"name":"English","lang":"en-GB","codec":"S_TEXT/UTF8"},)"
            R"({"num":4,"name":"Persian","lang":"fa","codec":"S_TEXT/UTF8"},)"
            R"({"num":5,"name":"Signs","lang":"pt-BR","codec":"S_TEXT/ASS"}])");

  // The extension names mkvextract's output file, and toVTT picks the conversion from it.
  struct Expect {
    std::uint64_t number;
    const char* extension;
    std::size_t cues;
  } expects[] = {{3, "srt", 4}, {4, "srt", 2}, {5, "ass", 2}};
  for (const auto& e : expects) {
    SCOPED_TRACE(e.number);
    std::string reference = referenceVtt("multi.mkv", e.number, e.extension);
    // Checking the reference's cue count first stops an empty or failed reference from matching an
    // equally empty result.
    EXPECT_EQ(countCues(reference), e.cues) << reference;
    std::string key = std::to_string(e.number);
    ASSERT_TRUE(last["vtt"].contains(key));
    EXPECT_EQ(ourVtt(last, key), reference);
  }
}

TEST_F(MkvToolsTest, StreamedMuxWithUnknownSegmentSizeMatchesTheReference) {
  // Written to a pipe, the muxer cannot go back to fill in the segment size.
  sh("ffmpeg -nostdin -hide_banner -loglevel error -i " + path("av.mkv") + " -i " + path("en.srt") +
     " -map 0 -map 1 -c copy -metadata:s:s:0 language=eng -f matroska pipe:1 > " +
     path("piped.mkv"));
  auto snapshots = extract("piped.mkv");
  ASSERT_FALSE(snapshots.empty());
  const Json& last = snapshots.back();
  EXPECT_EQ(last["done"], true);
  // ffmpeg writes video, audio and one subtitle track, and only the subtitle track is listed.
  ASSERT_EQ(last["tracks"].size(), 1u);
  EXPECT_EQ(last["tracks"][0]["lang"], "eng");
  // The track number is whatever ffmpeg assigned, so both the key and the reference use the
  // reported number.
  std::string key = std::to_string(last["tracks"][0]["num"].get<std::uint64_t>());
  std::string reference =
      referenceVtt("piped.mkv", last["tracks"][0]["num"].get<std::uint64_t>(), "srt");
  EXPECT_EQ(countCues(reference), 4u) << reference;
  EXPECT_EQ(ourVtt(last, key), reference);
}

TEST_F(MkvToolsTest, CompressedTextTracksMatchTheReferenceExtraction) {
  sh("mkvmerge -q --cluster-length 300ms -o " + path("zlib.mkv") + " " + path("av.mkv") +
     " --compression 0:zlib " + path("en.srt") + " --compression 0:zlib " + path("signs.ass"));
  // Track 1 frames lack the shared "Hello". The block at 200 ms holds ", world" and decodes to
  // "Hello, world", and the empty block at 1500 ms decodes to "Hello" alone, giving 3 cues.
  testing::writeHeaderStrippedFile(dir_ / "stripped.mkv");
  struct Case {
    const char* file;
    std::uint64_t number;
    const char* extension;
    std::size_t cues;
    const char* storedAs;  // a cue's text, which the file must not hold as it is
    std::size_t listed;    // text tracks listed; the encrypted one is left out
  } cases[] = {
      {"zlib.mkv", 3, "srt", 4, "An hour later", 2},
      {"zlib.mkv", 4, "ass", 2, "Plain words", 2},
      {"stripped.mkv", 1, "srt", 3, "Hello, world", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " track " + std::to_string(c.number));
    // The raw bytes must not contain the cue text, so a match below can only come from undoing the
    // compression or stripping.
    EXPECT_EQ(test::readFile(dir_ / c.file).find(c.storedAs), std::string::npos);
    auto snapshots = extract(c.file);
    ASSERT_FALSE(snapshots.empty());
    const Json& last = snapshots.back();
    // zlib.mkv lists its SubRip and script tracks (2); stripped.mkv lists only track 1 (1).
    EXPECT_EQ(last["tracks"].size(), c.listed);
    std::string reference = referenceVtt(c.file, c.number, c.extension);
    EXPECT_EQ(countCues(reference), c.cues) << reference;
    // The reference must hold the text too, which proves mkvextract decoded the track.
    EXPECT_NE(reference.find(c.storedAs), std::string::npos) << reference;
    std::string key = std::to_string(c.number);
    ASSERT_TRUE(last["vtt"].contains(key));
    EXPECT_EQ(ourVtt(last, key), reference);
  }
}

TEST_F(MkvToolsTest, FileWithoutTextTracksEndsAtOnce) {
  // With no text track, the only report is the final one, done at once.
  auto snapshots = extract("av.mkv");
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].dump(), R"({"done":true,"tracks":[],"vtt":{}})");
}

}  // namespace
}  // namespace lumaro::subtitles
