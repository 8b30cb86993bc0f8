// Downloads over several connections against the loopback site: ranges written at their place,
// faults in random segments (drops, wrong ranges, refused connections, ignored ranges), and a
// resume that continues each range. Every finished file must equal the served one byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <random>
#include <thread>

#include "core/app/app_context.h"
#include "core/downloads/actions.h"
#include "core/downloads/active_file.h"
#include "core/downloads/engine.h"
#include "core/store/history.h"
#include "faults/fault_seed.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::downloads {
namespace {

using namespace std::chrono_literals;
using test::readFile;
using test::SiteReply;
using test::SiteRequest;
using test::TestContext;
using test::TestSite;

// The validator every served reply carries. Range requests are expected to send it back in
// If-Range, and the resume test serves "v2" instead to mark a changed file.
constexpr const char* kETag = "\"v1\"";

// The same seed always gives the same bytes, so a test can rebuild the body. Random content makes
// any range written at the wrong place show up as a mismatch. The cast keeps only the low byte of
// each 32-bit draw.
std::string randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

// The range a "bytes=FIRST-LAST" request asks for; nothing for any other request.
struct AskedRange {
  std::int64_t first = 0, last = 0;
};
// Reads FIRST with from_chars, requires '-' right after it, then reads LAST; "bytes=5-" or
// "bytes=-5" yields nothing. For example, "bytes=100-199" gives first 100 and last 199, both
// inclusive.
std::optional<AskedRange> askedRange(const SiteRequest& request) {
  std::string header = request.header("range");
  if (!header.starts_with("bytes=")) return std::nullopt;
  AskedRange range;
  const char* end = header.data() + header.size();
  auto [dash, ec] = std::from_chars(header.data() + 6, end, range.first);
  if (ec != std::errc() || dash == end || *dash != '-') return std::nullopt;
  if (std::from_chars(dash + 1, end, range.last).ec != std::errc()) return std::nullopt;
  return range;
}

// Each test makes its site after the state its handlers use: a request the client gave up on may
// still reach a handler until the site is destroyed, which must come first.
class SegmentedDownloadTest : public ::testing::Test {
 protected:
  // With segmentedFromBytes at 1 MiB and minSplitBytes at 64 KiB, files of a few MiB split into
  // several ranges over four connections. The target's folder is made up front.
  SegmentedDownloadTest() {
    // Small files and ranges, so the tests stay quick while every path is taken.
    app().downloadEngine().segmentedFromBytes = 1 << 20;
    app().downloadEngine().minSplitBytes = 64 << 10;
    setConnections(4);
    std::filesystem::create_directories(folder());
  }

  // Writes the per-download connection count into the stored config through the store's with();
  // cases change it between runs.
  void setConnections(int count) {
    app().store().with(
        [&](store::StoreState& state) { state.config.connectionsPerDownload = count; });
  }
  // Matches what downloadFolder gives for genre Drama and a movie on the test home's drive.
  std::filesystem::path folder() const {
    return t.home() / "drive" / "Lumaro" / "Drama" / "Movies";
  }
  std::string target() const { return (folder() / "Film 1080p Sub [Lumaro].mkv").string(); }

  // Puts a row with a fixed id into the shared download map in the downloading state. A fresh
  // stop_source lets each case cancel on its own. Returns a copy to pass to doDownload.
  DownloadItem addItem(const std::string& url) {
    DownloadItem item;
    item.ID = "0000abcd";
    item.Title = "Film 1080p Sub [Lumaro]";
    item.URL = url;
    item.Path = target();
    item.Status = kStatusDownloading;
    item.cancel = std::stop_source();
    app().downloads().with([&](auto& items) { items[item.ID] = item; });
    return item;
  }
  // Copies the row out inside the map's with(), or returns nothing once the download has left the
  // map.
  std::optional<DownloadItem> active() {
    return app().downloads().with([&](auto& items) -> std::optional<DownloadItem> {
      auto it = items.find("0000abcd");
      if (it == items.end()) return std::nullopt;
      return it->second;
    });
  }
  std::size_t historySize() {
    // Counts finished downloads recorded in the stored history.
    return app().store().with([](const store::StoreState& s) { return s.history.items.size(); });
  }
  app::AppContext& app() { return t.app(); }

  TestContext t;
};

// Every reply carries the same ETag, so If-Range matches unless a handler changes it.
SiteReply served(const std::string& body) {
  SiteReply reply = SiteReply::text(body, "video/x-matroska");
  reply.header("ETag", kETag);
  return reply;
}

TEST_F(SegmentedDownloadTest, ALargeFileComesOverSeveralConnectionsAsOneRow) {
  const std::string body = randomBytes((4 << 20) + 333, 3);
  TestSite site;
  site.route("/film.mkv", [&](const SiteRequest&) {
    SiteReply reply = served(body);
    // Slow enough (about half a second) for progress to be reported, every 200 ms, midway.
    reply.pieceSize = 16 << 10;
    reply.pieceDelay = 8ms;
    return reply;
  });
  auto item = addItem(site.url("/film.mkv"));

  // The row the page polls: one item whose count only grows and whose total is the file's.
  std::atomic<bool> running = true;
  std::vector<DownloadItem> seen;
  std::size_t mostRows = 0;
  // Samples the shared map every 20 ms while doDownload blocks this thread, keeping the most rows
  // ever seen and a copy of each row.
  std::thread watcher([&] {
    while (running) {
      mostRows =
          std::max(mostRows, app().downloads().with([](auto& items) { return items.size(); }));
      if (auto row = active()) seen.push_back(*row);
      std::this_thread::sleep_for(20ms);
    }
  });
  // The empty third argument is the shutdown token, which nothing stops in this test.
  doDownload(app().downloadServices(), item.cancel.get_token(), {}, item, 0);
  running = false;
  watcher.join();

  EXPECT_EQ(readFile(target()), body);
  // Once finished, no part file is left beside the target, the row is gone, history holds one
  // entry, and the host has no connections in use.
  EXPECT_FALSE(std::filesystem::exists(partFilePath(target())));
  EXPECT_FALSE(active());
  EXPECT_EQ(historySize(), 1u);
  EXPECT_EQ(app().downloadEngine().connections.inUse("127.0.0.1"), 0);

  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(mostRows, 1u);
  std::int64_t last = 0;
  bool midway = false;
  for (const DownloadItem& row : seen) {
    if (row.TotalSize <= 0) continue;  // before the first answer
    EXPECT_EQ(row.TotalSize, static_cast<std::int64_t>(body.size()));
    EXPECT_GE(row.Downloaded, last);
    last = row.Downloaded;
    // A row with some but not all bytes, whose text names the 4.0 MB total, shows that progress
    // was published during the transfer and not only at its end.
    midway |= row.Downloaded > 0 && row.Downloaded < row.TotalSize &&
              row.InfoStr.find(" / 4.0 MB") != std::string::npos;
  }
  EXPECT_TRUE(midway);

  // One whole-file request, then ranges that together cover the file, each naming the
  // validator of the first answer.
  auto requests = site.requests();
  // The first request fetches the whole file without a range; its answer gives the size and ETag
  // that the ranges then rely on.
  EXPECT_FALSE(requests.at(0).hasHeader("range"));
  // One flag per byte: every inclusive range marks its bytes, and no flag may be left unset.
  std::vector<bool> covered(body.size(), false);
  std::size_t ranged = 0;
  for (const SiteRequest& request : requests) {
    auto range = askedRange(request);
    if (!range) continue;
    ++ranged;
    EXPECT_EQ(request.header("if-range"), kETag);
    for (std::int64_t at = range->first; at <= range->last; ++at)
      covered[static_cast<std::size_t>(at)] = true;
  }
  // At least one ranged request for each of the four connections.
  EXPECT_GE(ranged, 4u);
  EXPECT_EQ(std::count(covered.begin(), covered.end(), false), 0);
}

// Each case expects exactly one request, for a file one byte under segmentedFromBytes or for a
// larger file with one connection.
TEST_F(SegmentedDownloadTest, SmallFilesAndOneConnectionKeepTheSingleTransfer) {
  struct Case {
    const char* name;
    std::size_t size;
    int connections;
  } cases[] = {{"below the size for segments", (1 << 20) - 1, 4},
               {"one connection chosen", 3 << 20, 1}};
  TestSite site;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the log so each case counts only its own requests.
    site.clearLog();
    setConnections(c.connections);
    const std::string body = randomBytes(c.size, 5);
    site.reply("/film.mkv", served(body));
    auto item = addItem(site.url("/film.mkv"));
    doDownload(app().downloadServices(), item.cancel.get_token(), {}, item, 0);
    EXPECT_EQ(readFile(target()), body);
    EXPECT_EQ(site.requests().size(), 1u);
  }
}

TEST_F(SegmentedDownloadTest, AServerRefusingEveryRangeIsReadOverOneConnection) {
  const std::string body = randomBytes(3 << 20, 9);
  TestSite site;
  site.route("/film.mkv", [&](const SiteRequest& request) {
    if (!request.hasHeader("range")) return served(body);
    SiteReply refused = SiteReply::withStatus(416);
    refused.header("Content-Range", "bytes */" + std::to_string(body.size()));
    return refused;
  });
  auto item = addItem(site.url("/film.mkv"));
  doDownload(app().downloadServices(), item.cancel.get_token(), {}, item, 0);
  EXPECT_FALSE(active());
  EXPECT_EQ(historySize(), 1u);
  EXPECT_EQ(readFile(target()), body);
  EXPECT_FALSE(std::filesystem::exists(partFilePath(target())));
  // The first answer, which the ranges took over, and the one connection after them asked for
  // the whole file (a range refused meanwhile by a connection still ending may be logged later).
  auto requests = site.requests();
  EXPECT_EQ(
      std::ranges::count_if(requests, [](const SiteRequest& r) { return !r.hasHeader("range"); }),
      2);
}

TEST_F(SegmentedDownloadTest, FaultsInRandomSegmentsStillEndByteIdentical) {
  // The seed comes from faultSeed and is traced, so a failing run can be repeated with the same
  // draws.
  const std::uint32_t seed = test::faultSeed("SegmentedDownloadTest");
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string body = randomBytes((5 << 20) + 77, seed);

  // Guards faults, answering and random, because the site may run handlers for several connections
  // at once.
  std::mutex mutex;
  int faults = 0;
  int answering = 0;  // range answers still being sent
  TestSite site;
  struct Case {
    const char* name;
    std::function<SiteReply(const SiteRequest&)> handler;
    std::function<void()> check;
  } cases[] = {
      {"drops at random offsets in random segments",
       [&](const SiteRequest& request) {
         SiteReply reply = served(body);
         auto range = askedRange(request);
         std::lock_guard lock(mutex);
         // Up to 30 drops, each on about half the ranged requests, at an offset below the range's
         // length. The connection ends partway, and its range must be continued.
         if (range && faults < 30 && random() % 2 == 0) {
           auto length = static_cast<std::size_t>(range->last - range->first + 1);
           reply.dropAfter = random() % length;
           ++faults;
         }
         return reply;
       },
       [&] { EXPECT_GT(faults, 0); }},
      {"a range answered with the wrong bytes",
       [&](const SiteRequest& request) {
         auto range = askedRange(request);
         std::lock_guard lock(mutex);
         // Up to six ranged replies, chosen by coin flip, report a range one byte later than
         // asked: asked 100-199, answered 101-200 with 'W' bytes. The body matches only if these
         // bytes are refused.
         if (!range || faults >= 6 || random() % 2 == 0) return served(body);
         ++faults;
         // One byte later than asked, and bytes that are not the file's: never written.
         auto length = static_cast<std::size_t>(range->last - range->first + 1);
         SiteReply reply = SiteReply::withStatus(206, std::string(length, 'W'));
         reply.header("ETag", kETag);
         reply.header("Content-Range", "bytes " + std::to_string(range->first + 1) + "-" +
                                           std::to_string(range->last + 1) + "/" +
                                           std::to_string(body.size()));
         return reply;
       },
       [&] { EXPECT_GT(faults, 0); }},
      {"a server that refuses more than two connections",
       [&](const SiteRequest& request) {
         std::lock_guard lock(mutex);
         if (!askedRange(request)) return served(body);
         // A third ranged answer in flight gets 503 busy. whenSent lowers answering once a reply
         // is fully sent, which frees a slot.
         if (answering >= 2) {
           ++faults;
           return SiteReply::withStatus(503, "busy");
         }
         ++answering;
         SiteReply reply = served(body);
         reply.pieceSize = 64 << 10;
         reply.pieceDelay = 1ms;
         reply.whenSent = [&] {
           std::lock_guard done(mutex);
           --answering;
         };
         return reply;
       },
       [&] {
         EXPECT_GT(faults, 0);
         // The 503 refusals must have pushed the host's connection cap below 16.
         EXPECT_LT(app().downloadEngine().connections.cap("127.0.0.1"), 16);
       }},
      {"a server that ignores ranges",
       [&](const SiteRequest&) {
         SiteReply reply = served(body);
         // The server sends the whole file even to ranged requests.
         reply.honourRange = false;
         return reply;
       },
       [&] {
         // The ranges were answered whole: the last request is the whole file from byte 0.
         auto requests = site.requests();
         EXPECT_GT(requests.size(), 1u);
         EXPECT_FALSE(requests.back().hasHeader("range"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    faults = 0;
    site.clearLog();
    site.route("/film.mkv", c.handler);
    // Removes the previous case's finished file, so this case's result cannot come from it.
    std::filesystem::remove(target());
    auto item = addItem(site.url("/film.mkv"));
    doDownload(app().downloadServices(), item.cancel.get_token(), {}, item, 0);
    EXPECT_FALSE(active()) << (active() ? active()->Status : "");
    // EXPECT_TRUE with == avoids printing megabytes of bytes on a mismatch.
    EXPECT_TRUE(readFile(target()) == body);
    EXPECT_FALSE(std::filesystem::exists(partFilePath(target())));
    // Every connection taken for the host is handed back, whatever went wrong in the segments.
    EXPECT_EQ(app().downloadEngine().connections.inUse("127.0.0.1"), 0);
    c.check();
  }
}

// A download stopped halfway by the program closing, then retried in a new run of the program.
TEST_F(SegmentedDownloadTest, AnInterruptedDownloadResumesEachRangeOrStartsOverForAChangedFile) {
  const std::string body = randomBytes((4 << 20) + 5, 8);
  // A different size as well as different bytes, so any old range kept would break the comparison.
  const std::string changed = randomBytes((4 << 20) + 9, 9);
  TestSite site;
  for (bool fileChanges : {false, true}) {
    SCOPED_TRACE(fileChanges ? "the file changed" : "the same file");
    site.clearLog();
    site.route("/film.mkv", [&](const SiteRequest&) {
      SiteReply reply = served(body);
      reply.pieceSize = 16 << 10;
      reply.pieceDelay = 5ms;
      return reply;
    });
    std::filesystem::remove(target());
    auto item = addItem(site.url("/film.mkv"));
    std::stop_source shutdown;
    // Waits until more than 1 MiB is counted, at most 1000 × 5 ms, then requests shutdown as if
    // the program were closing.
    std::thread stopper([&] {
      for (int i = 0; i < 1000; ++i) {
        auto row = active();
        if (row && row->Downloaded > (1 << 20)) break;
        std::this_thread::sleep_for(5ms);
      }
      shutdown.request_stop();
    });
    doDownload(app().downloadServices(), item.cancel.get_token(), shutdown.get_token(), item, 0);
    stopper.join();

    // Shutdown keeps the row as failed with code interrupted, keeps the part file, and stores the
    // segment map in the active-downloads file.
    ASSERT_TRUE(active());
    EXPECT_EQ(active()->Status, kStatusFailed);
    ASSERT_TRUE(active()->failure);
    EXPECT_EQ(active()->failure->code, ErrorCode::interrupted) << active()->failure->message;
    EXPECT_FALSE(std::filesystem::exists(target()));
    // The part file already has the full size, because ranges are written at their own offsets.
    EXPECT_EQ(std::filesystem::file_size(partFilePath(target())), body.size());
    // Writes pending store saves before the file is read back.
    app().writers().flush();
    auto stored = Json::parse(readFile(app().files().activeDownloads()));
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored[0].contains("segments"));

    // The next run of the program finds the ranges in the file.
    app::AppOptions options;
    options.home = t.home().path();
    options.logSink = [](std::string_view) {};
    // A second AppContext on the same home acts as the next run; loadStores reads the saved row
    // and its segments.
    app::AppContext next(std::move(options));
    next.downloadEngine().minSplitBytes = 64 << 10;
    next.loadStores();
    auto loaded = next.downloads().with([](auto& items) { return items.at("0000abcd"); });
    ASSERT_FALSE(loaded.segments.empty());
    // The loaded map must tile the file, and Downloaded must equal the bytes done across all
    // segments.
    EXPECT_TRUE(isSegmentMapOf(loaded.segments, static_cast<std::int64_t>(body.size())));
    EXPECT_EQ(loaded.Downloaded, doneBytes(loaded.segments));
    EXPECT_GT(loaded.Downloaded, 0);

    const std::string& now = fileChanges ? changed : body;
    site.clearLog();
    site.route("/film.mkv",
               [served = &now, etag = fileChanges ? "\"v2\"" : kETag](const SiteRequest&) {
                 SiteReply reply = SiteReply::text(*served, "video/x-matroska");
                 reply.header("ETag", etag);
                 return reply;
               });
    // The retry runs on next's task pool; waitIdleFor waits up to 30 s for the "download" tasks to
    // finish.
    retryDownload(next.downloadServices(), "0000abcd");
    ASSERT_TRUE(next.tasks().waitIdleFor(30s, "download"));
    EXPECT_TRUE(readFile(target()) == now);
    EXPECT_FALSE(std::filesystem::exists(partFilePath(target())));
    EXPECT_EQ(next.downloads().with([](auto& items) { return items.size(); }), 0u);

    auto requests = site.requests();
    if (fileChanges) {
      // The ranges were refused by If-Range; the new file came whole over one connection.
      EXPECT_FALSE(requests.back().hasHeader("range"));
    } else {
      // No byte that was on disk is asked for again.
      for (const SiteRequest& request : requests) {
        auto range = askedRange(request);
        ASSERT_TRUE(range) << "a request without a range";
        EXPECT_EQ(request.header("if-range"), kETag);
        for (const Segment& s : loaded.segments)
          EXPECT_FALSE(range->first < s.next() && range->last >= s.start)
              << range->first << "-" << range->last;
      }
    }
    // The next round starts from an empty program again.
    app().downloads().with([](auto& items) { items.clear(); });
    // Removes the history file so the next round's history starts empty too.
    std::filesystem::remove(app().files().history());
  }
}

// Cancels 50 ms after the part file appears. The row, part file and target are all removed,
// nothing goes to history, and the connections come back.
TEST_F(SegmentedDownloadTest, CancelRemovesThePartFileAndTheRow) {
  const std::string body = randomBytes(4 << 20, 4);
  TestSite site;
  site.route("/film.mkv", [&](const SiteRequest&) {
    SiteReply reply = served(body);
    reply.pieceSize = 16 << 10;
    reply.pieceDelay = 10ms;
    return reply;
  });
  auto item = addItem(site.url("/film.mkv"));
  std::thread canceller([&] {
    for (int i = 0; i < 1000 && !std::filesystem::exists(partFilePath(target())); ++i)
      std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    item.cancel.request_stop();
  });
  doDownload(app().downloadServices(), item.cancel.get_token(), {}, item, 0);
  canceller.join();
  EXPECT_FALSE(active());
  EXPECT_FALSE(std::filesystem::exists(partFilePath(target())));
  EXPECT_FALSE(std::filesystem::exists(target()));
  EXPECT_EQ(historySize(), 0u);
  EXPECT_EQ(app().downloadEngine().connections.inUse("127.0.0.1"), 0);
}

}  // namespace
}  // namespace lumaro::downloads
