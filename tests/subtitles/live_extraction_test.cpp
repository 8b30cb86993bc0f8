// Live extraction: a Matroska file made by the real muxer, served by the loopback site (slowly
// where timing matters), read through the named calls, the core functions and lumaro-cli.

#include "core/subtitles/live_extraction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "bridge/answers.h"
#include "bridge/bridge.h"
#include "core/json/json.h"
#include "core/net/fetch.h"
#include "core/subtitles/ebml_reader.h"
#include "mkv_tools.h"
#include "support/fake_host.h"
#include "support/run_command.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::subtitles {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kNoTracksFinal = R"({"done":true,"tracks":[],"vtt":{}})";

// Waits until `ready` holds, polling; false after `limit`.
template <class Predicate>
bool waitUntil(Predicate ready, std::chrono::milliseconds limit = 20s) {
  // The deadline is fixed once before polling, and `ready` is checked before the clock, so a
  // predicate that already holds returns true even with a zero limit; otherwise it is re-checked
  // every 10 ms.
  auto until = Clock::now() + limit;
  while (!ready()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Matches only a line whose tail is `text` plus its newline, so anything before the text on that
// line is allowed, but text after it is not.
bool logged(const test::TestContext& t, const std::string& text) {
  for (const auto& line : t.logLines()) {
    if (line.ends_with(text + "\n")) return true;
  }
  return false;
}

// The snapshots one extraction handed over, with the time each arrived.
class Recorder {
 public:
  // The callback holds `this`, so the recorder must outlive the extraction; the tests wait for the
  // extraction task to go idle before reading it. Time and snapshot are pushed under one lock so
  // their indexes line up, and a snapshot that does not parse becomes the string "<not JSON>",
  // which then fails the field comparisons.
  SnapshotDelivery deliver() {
    return [this](ExtractionSnapshot snapshot) {
      std::lock_guard lock(mutex_);
      times_.push_back(Clock::now());
      snapshots_.push_back(
          parseJSON(bridge::extractionSnapshotJSON(snapshot)).value_or(Json("<not JSON>")));
    };
  }
  // Returns a copy taken under the lock, so a test can walk it while deliveries may still arrive.
  std::vector<Json> snapshots() const {
    std::lock_guard lock(mutex_);
    return snapshots_;
  }
  std::vector<Clock::time_point> times() const {
    std::lock_guard lock(mutex_);
    return times_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return snapshots_.size();
  }

 private:
  // Mutable so the const accessors can lock it.
  mutable std::mutex mutex_;
  std::vector<Json> snapshots_;
  std::vector<Clock::time_point> times_;
};

class LiveExtractionTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any SetUp builds files with the mux tools.
  static void SetUpTestSuite() { testing::requireMuxTools(); }

  void SetUp() override {
    // Ten seconds of media with a cue every half second, in clusters of half a second, so
    // cues keep arriving all through the transfer.
    std::string srt;
    // Cue i starts at i*500+100 ms and lasts 400 ms. For example, i=0 gives 00:00:00,100 -->
    // 00:00:00,500, and i=19 gives 00:00:09,600 --> 00:00:10,000. The 96-byte block is far longer
    // than any formatted entry.
    for (int i = 0; i < 20; ++i) {
      char block[96];
      int start = i * 500 + 100;
      std::snprintf(block, sizeof block, "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\nCue %d\n\n",
                    i + 1, start / 1000, start % 1000, (start + 400) / 1000, (start + 400) % 1000,
                    i + 1);
      srt += block;
    }
    test::writeFile(dir_ / "cues.srt", srt);
    // The ten-second audio/video file is muxed first, so the SRT track follows its tracks;
    // `reference` reads it as track 3.
    testing::makeTinyAudioVideo(dir_.path(), "av.mkv", 10);
    testing::runShell(
        "mkvmerge -q --cluster-length 500ms -o " + testing::quotedPath(dir_.path(), "film.mkv") +
        " " + testing::quotedPath(dir_.path(), "av.mkv") +
        " --language 0:en --track-name 0:English " + testing::quotedPath(dir_.path(), "cues.srt"));
    film_ = test::readFile(dir_ / "film.mkv");
    // Every file in the folder is then served whole at full speed under its own name;
    // `serveSlowly` replaces the reply for one path only.
    site_.serveFolder(dir_.path());
  }

  // The film served in `pieces` pieces with `delay` before each.
  void serveSlowly(const std::string& path, std::size_t pieces, std::chrono::milliseconds delay) {
    test::SiteReply reply = test::SiteReply::text(film_, "video/x-matroska");
    // The +1 keeps the count at or below `pieces` when the division rounds down. For example, 1000
    // bytes in 40 pieces gives 26-byte pieces and 39 of them. The transfer then lasts about pieces
    // times delay.
    reply.pieceSize = film_.size() / pieces + 1;
    reply.pieceDelay = delay;
    site_.reply(path, reply);
  }

  // What mkvextract takes out of the subtitle track (number 3, after video and audio).
  std::string reference() {
    std::string vtt = testing::referenceVtt(dir_.path(), "film.mkv", 3, "srt");
    // EXPECT rather than ASSERT because the function returns a value; this checks that the
    // reference itself holds all twenty cues.
    EXPECT_EQ(testing::countCues(vtt), 20u) << vtt;
    return vtt;
  }

  test::TempDir dir_;
  test::TestSite site_;
  std::string film_;
};

TEST_F(LiveExtractionTest, TrackListFirstThenAtMostEveryTwoSecondsThenDone) {
  // Forty pieces at 100 ms is long enough for at least one in-progress snapshot between the track
  // list and the final one, given the two-second spacing.
  serveSlowly("/slow/film.mkv", 40, 100ms);  // about four seconds
  test::TestContext t;
  Recorder recorder;
  startSubsExtraction(t.app().subtitleServices(), site_.url("/slow/film.mkv"),
                      "https://example.test/title/7", recorder.deliver());
  // Waiting for the task to go idle makes the recorder's contents complete before they are read.
  t.app().tasks().waitIdle("extraction");

  auto snapshots = recorder.snapshots();
  auto times = recorder.times();
  // The track list, at least one snapshot while cues arrive, and the final one.
  ASSERT_GE(snapshots.size(), 3u);
  const char* track = R"([{"num":3,"name":"English","lang":"en","codec":"S_TEXT/UTF8"}])";
  EXPECT_EQ(snapshots[0]["done"], false);
  EXPECT_EQ(snapshots[0]["tracks"].dump(), track);
  EXPECT_TRUE(snapshots[0]["vtt"].empty());
  // Only the middle snapshots are checked. The first of them is compared with the track list's
  // arrival, and the 1900 ms bound leaves slack below two seconds for timing jitter.
  for (std::size_t i = 1; i + 1 < snapshots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(snapshots[i]["done"], false);
    EXPECT_FALSE(snapshots[i]["vtt"].empty());
    EXPECT_GE(times[i] - times[i - 1], 1900ms);
  }
  const Json& last = snapshots.back();
  EXPECT_EQ(last["done"], true);
  EXPECT_EQ(last["tracks"].dump(), track);
  EXPECT_EQ(testing::ourVtt(last, "3"), reference());
  EXPECT_TRUE(t.logLines().empty());

  auto requests = site_.requests();
  // One request means the whole film came in a single transfer.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("user-agent"), net::kBrowserUserAgent);
  EXPECT_EQ(requests[0].header("accept-encoding"), "identity");
  EXPECT_EQ(requests[0].header("referer"), "https://example.test/title/7");
}

TEST_F(LiveExtractionTest, SecondStartCancelsTheFirstWithNoFurtherReports) {
  // A hundred pieces at 200 ms takes about twenty seconds, twice the ten-second wait below, so
  // going idle in time shows the slow transfer was aborted.
  serveSlowly("/slow/film.mkv", 100, 200ms);  // about twenty seconds
  test::TestContext t;
  Recorder first, second;
  startSubsExtraction(t.app().subtitleServices(), site_.url("/slow/film.mkv"), "", first.deliver());
  // Waiting for the track list makes sure the first extraction is really under way before the
  // second start.
  ASSERT_TRUE(waitUntil([&] { return first.count() >= 1; }));
  startSubsExtraction(t.app().subtitleServices(), site_.url("/film.mkv"), "", second.deliver());
  // Taken right after the second start: from here on the first recorder must get nothing more.
  std::size_t before = first.count();
  // The slow transfer is aborted, not read to its end.
  ASSERT_TRUE(t.app().tasks().waitIdleFor(10s, "extraction"));

  EXPECT_EQ(first.count(), before);
  for (const Json& snapshot : first.snapshots())
    EXPECT_EQ(snapshot["done"], false);
  auto snapshots = second.snapshots();
  ASSERT_FALSE(snapshots.empty());
  EXPECT_EQ(snapshots.back()["done"], true);
  EXPECT_EQ(testing::ourVtt(snapshots.back(), "3"), reference());
  // The cancelled extraction says why it ended.
  EXPECT_TRUE(logged(t, "Embedded subs: extraction cancelled"))
      << ::testing::PrintToString(t.logLines());
  // Exactly one log line, the cancellation; the second, successful run logs nothing.
  EXPECT_EQ(t.logLines().size(), 1u);
}

TEST_F(LiveExtractionTest, StopAbortsAStalledTransferAtOnce) {
  // With a 30-second wait before each 1024-byte piece, no body bytes arrive before the stop, so
  // the parser is blocked on the network.
  test::SiteReply stalled = test::SiteReply::text(film_, "video/x-matroska");
  stalled.pieceSize = 1024;
  stalled.pieceDelay = 30s;
  site_.reply("/stalled.mkv", stalled);
  test::TestContext t;
  test::FakeHost host;
  bridge::Bridge bridge(t.app(), host, host);
  // The push call answers "ok" at once while extraction goes on in the background.
  auto answer = bridge.call("vexExtractSubs", toJSON(Json::array({site_.url("/stalled.mkv"), ""})));
  ASSERT_TRUE(answer);
  EXPECT_EQ(bridge::encodeAnswer(*answer), R"("ok")");
  // One hit shows the request reached the site before the stop is sent.
  ASSERT_TRUE(waitUntil([&] { return site_.hits("/stalled.mkv") == 1; }));
  std::this_thread::sleep_for(200ms);  // the transfer now waits for the first body bytes

  answer = bridge.call("vexStopExtractSubs", "[]");
  ASSERT_TRUE(answer);
  EXPECT_EQ(bridge::encodeAnswer(*answer), R"("ok")");
  // The one-second limit is far below the 30-second piece delay, so going idle means the transfer
  // was aborted rather than read.
  EXPECT_TRUE(t.app().tasks().waitIdleFor(1s, "extraction"));
  // `pushed` is guarded by the host's mutex. Staying empty shows the stop produced no final
  // snapshot.
  std::lock_guard lock(host.mutex);
  EXPECT_TRUE(host.pushed.empty());
}

TEST_F(LiveExtractionTest, CompressedTextTracksArriveDecoded) {
  testing::runShell("mkvmerge -q --cluster-length 500ms -o " +
                    testing::quotedPath(dir_.path(), "zlib.mkv") + " " +
                    testing::quotedPath(dir_.path(), "av.mkv") + " --compression 0:zlib " +
                    testing::quotedPath(dir_.path(), "cues.srt"));
  testing::writeHeaderStrippedFile(dir_ / "stripped.mkv");
  // Per case: the file served, the only track number listed, the cue count mkvextract must find,
  // and the expected log line.
  struct Case {
    const char* file;
    std::uint64_t number;
    std::size_t cues;
    const char* logLine;  // the one line logged, or none
  } cases[] = {
      {"zlib.mkv", 3, 20, nullptr},
      {"stripped.mkv", 1, 3, "Embedded subs: text track 2 left out: encrypted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh context per case keeps each case's log count separate.
    test::TestContext t;
    Recorder recorder;
    startSubsExtraction(t.app().subtitleServices(), site_.url(std::string("/") + c.file), "",
                        recorder.deliver());
    t.app().tasks().waitIdle("extraction");
    auto snapshots = recorder.snapshots();
    ASSERT_FALSE(snapshots.empty());
    for (const Json& snapshot : snapshots) {
      // Every snapshot, the first included, lists just one track, so a track that is left out is
      // never listed.
      ASSERT_EQ(snapshot["tracks"].size(), 1u) << snapshot.dump();
      EXPECT_EQ(snapshot["tracks"][0]["num"], c.number);
    }
    EXPECT_EQ(snapshots.back()["done"], true);
    std::string reference = testing::referenceVtt(dir_.path(), c.file, c.number, "srt");
    EXPECT_EQ(testing::countCues(reference), c.cues) << reference;
    EXPECT_EQ(testing::ourVtt(snapshots.back(), std::to_string(c.number)), reference);
    EXPECT_EQ(t.logLines().size(), c.logLine ? 1u : 0u);
    if (c.logLine) {
      EXPECT_TRUE(logged(t, c.logLine)) << ::testing::PrintToString(t.logLines());
    }
  }
}

TEST_F(LiveExtractionTest, CommandLineDriverPrintsSnapshotsUntilDone) {
  // The CLI runs with HOME pointing at the temporary folder.
  std::string home = test::shellQuote(dir_.path().string());
  auto result = test::runCommand("HOME=" + home + " " + LUMARO_CLI_PATH + " vexExtractSubs " +
                                 test::shellQuote(site_.url("/film.mkv")) + " ''");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> lines;
  // Splits the output at each newline; any text after the last newline is dropped.
  for (std::size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos;
       at = end + 1)
    lines.push_back(result.out.substr(at, end - at));
  // The answer line, at least one in-progress snapshot, and the final one.
  ASSERT_GE(lines.size(), 3u) << result.out;
  // The call's answer is printed first, then one snapshot per line.
  EXPECT_EQ(lines[0], "ok");
  auto first = parseJSON(lines[1]);
  ASSERT_TRUE(first) << lines[1];
  EXPECT_EQ((*first)["done"], false);
  auto last = parseJSON(lines.back());
  ASSERT_TRUE(last) << lines.back();
  EXPECT_EQ((*last)["done"], true);
  EXPECT_EQ(testing::ourVtt(*last, "3"), reference());

  // An empty referring address sends no Referer header.
  auto requests = site_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].hasHeader("referer"));
}

TEST(LiveExtraction, StopWithNothingRunningAnswersOk) {
  test::TestContext t;
  test::FakeHost host;
  bridge::Bridge bridge(t.app(), host, host);
  // Two stops in a row show that stopping with nothing running answers "ok" each time.
  for (int i = 0; i < 2; ++i) {
    auto answer = bridge.call("vexStopExtractSubs", "[]");
    ASSERT_TRUE(answer);
    EXPECT_EQ(bridge::encodeAnswer(*answer), R"("ok")");
  }
  EXPECT_EQ(t.app().tasks().running(), 0u);
  EXPECT_TRUE(host.pushed.empty());
  EXPECT_TRUE(t.logLines().empty());

  // The two calls close the binding order: a push call with two texts, then a synchronous one.
  auto table = bridge::callTable();
  ASSERT_GE(table.size(), 3u);
  EXPECT_EQ(table[table.size() - 3].name, "vexPickSubtitle");
  EXPECT_EQ(table[table.size() - 2].name, "vexExtractSubs");
  EXPECT_EQ(table[table.size() - 2].kind, bridge::CallKind::push);
  EXPECT_EQ(table[table.size() - 2].params.size(), 2u);
  EXPECT_EQ(table.back().name, "vexStopExtractSubs");
  EXPECT_EQ(table.back().kind, bridge::CallKind::synchronous);
  // Fails because the call declares two parameters and gets one.
  EXPECT_FALSE(bridge.call("vexExtractSubs", R"(["only one"])"));
}

TEST(LiveExtraction, HttpFailuresEndSilently) {
  test::TestSite site;
  site.status("/missing.mkv", 404);
  // The error body begins with the bytes the unparsable-body case calls an EBML header, so the
  // failing status alone must end the run.
  site.reply("/broken.mkv", test::SiteReply::withStatus(500, "\x1A\x45\xDF\xA3 error page"));
  // A closed loopback port gives a refused connection rather than an HTTP status.
  std::string refused = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/a.mkv";
  for (const std::string& url : {site.url("/missing.mkv"), site.url("/broken.mkv"), refused}) {
    SCOPED_TRACE(url);
    test::TestContext t;
    test::FakeHost host;
    bridge::Bridge bridge(t.app(), host, host);
    auto answer = bridge.call("vexExtractSubs", toJSON(Json::array({url, "https://x.test/"})));
    ASSERT_TRUE(answer);
    EXPECT_EQ(bridge::encodeAnswer(*answer), R"("ok")");
    t.app().tasks().waitIdle("extraction");
    std::lock_guard lock(host.mutex);
    // Silent: no snapshot pushed and nothing logged, unlike a body that arrives but cannot be
    // parsed.
    EXPECT_TRUE(host.pushed.empty());
    EXPECT_TRUE(t.logLines().empty());
  }
}

TEST(LiveExtraction, UnparsableBodyGetsAFinalSnapshotAndALoggedError) {
  struct Case {
    std::string body;
    const char* error;
  } cases[] = {
      {"<html>not a film</html>", "not an MKV file"},
      {"", "not an MKV file"},
      // An EBML header followed by something other than a Segment.
      {std::string("\x1A\x45\xDF\xA3\x80\x15\x49\xA9\x66\x80", 10), "no segment"},
  };
  test::TestSite site;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // One site is reused across the cases; each case replaces the reply for the same path.
    site.reply("/film.mkv", test::SiteReply::text(c.body, "video/x-matroska"));
    test::TestContext t;
    test::FakeHost host;
    bridge::Bridge bridge(t.app(), host, host);
    ASSERT_TRUE(bridge.call("vexExtractSubs", toJSON(Json::array({site.url("/film.mkv"), ""}))));
    t.app().tasks().waitIdle("extraction");
    std::lock_guard lock(host.mutex);
    // Exactly one push, the final empty snapshot, whatever the body.
    EXPECT_EQ(host.pushed, std::vector<std::string>{kNoTracksFinal});
    EXPECT_TRUE(logged(t, std::string("Embedded subs: ") + c.error));
    EXPECT_EQ(t.logLines().size(), 1u);
  }
}

TEST(LiveExtraction, BufferedReaderTakesWhatHasArrived) {
  // A read of a few bytes must not wait for the buffer to fill: the stream may be live.
  ChunkPipe pipe;
  BufferedReader reader(pipe);
  // Ten bytes arrive and the pipe is not finished, so a six-byte read can only return from what is
  // already buffered.
  ASSERT_TRUE(pipe.push("0123456789"));
  auto read = std::async(std::launch::async, [&] {
    std::string out(6, '\0');
    std::uint64_t consumed = 0;
    auto done = reader.readExactly(out.data(), out.size(), consumed);
    // An error comes back as "<message>", so a failure shows in the comparison below.
    return done ? out : "<" + done.error().message + ">";
  });
  bool answered = read.wait_for(10s) == std::future_status::ready;
  // Called before the checks, so a reader still blocked is released and `get` and the future's
  // destructor cannot hang.
  pipe.finish();  // frees a reader stuck waiting for more
  EXPECT_TRUE(answered);
  EXPECT_EQ(read.get(), "012345");
}

}  // namespace
}  // namespace lumaro::subtitles
