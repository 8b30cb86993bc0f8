/*
 * Drives doDownload against a local TestSite and a raw socket server. It covers byte-exact
 * transfers, resumes with Range and If-Range, failure codes and reasons, stalls, cancellation,
 * planted links and files changed under a running download. Each test adds a row the way the start
 * action does, then runs doDownload on the test thread with that row's stop token. It then checks
 * the file at target(), the row left in the map (gone on success, failed otherwise), the history
 * and the requests the site logged. Retries run on the app's task pool and are awaited with
 * waitIdleFor.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>

#include "bridge/answers.h"
#include "core/app/app_context.h"
#include "core/downloads/actions.h"
#include "core/downloads/engine.h"
#include "core/store/history.h"
#include "downloads/download_test_support.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::downloads {
namespace {

using namespace std::chrono_literals;
using test::readFile;
using test::SiteHandler;
using test::SiteReply;
using test::SiteRequest;
using test::TestContext;
using test::TestSite;
using test::writeFile;

// Seeded, so a body is the same on every run and two seeds give two different files.
std::string randomBytes(std::size_t size, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

class DownloadEngineTest : public ::testing::Test {
 protected:
  // Puts an item into the active downloads, as the start action does.
  DownloadItem addItem(const std::string& url, std::string path = {}) {
    DownloadItem item;
    // A fixed ID, so active() finds the row by default and a second addItem replaces the first.
    item.ID = "0000abcd";
    item.Title = "Film 1080p Sub [Lumaro]";
    item.URL = url;
    item.Path = path.empty() ? target() : path;
    item.Status = kStatusDownloading;
    // A fresh stop source per row; run passes its token, so cancelDownload can reach a transfer in
    // progress.
    item.cancel = std::stop_source();
    item.pageURL = "https://site.example/film/7";
    app().downloads().with([&](auto& items) { items[item.ID] = item; });
    return item;
  }
  // `offset` is how many bytes the file at the path already holds, as a resume passes it.
  void run(const DownloadItem& item, std::int64_t offset = 0) {
    doDownload(app().downloadServices(), item.cancel.get_token(), {}, item, offset);
  }
  // Returns a copy of the row, or nullopt once a download succeeded or was cancelled and its row
  // left the map.
  std::optional<DownloadItem> active(const std::string& id = "0000abcd") {
    return app().downloads().with([&](auto& items) -> std::optional<DownloadItem> {
      auto it = items.find(id);
      if (it == items.end()) return std::nullopt;
      return it->second;
    });
  }
  std::vector<store::HistoryItem> history() {
    return app().store().with([](const store::StoreState& s) { return s.history.items; });
  }
  // Where a download of a film is filed, so a restart finds the row again.
  std::string target() const {
    return (t.home() / "Lumaro" / "Drama" / "Movies" / "film.mkv").string();
  }
  app::AppContext& app() { return t.app(); }
  // The target folder must exist; the "folder missing" failure case shows a download does not
  // create it.
  void SetUp() override {
    std::filesystem::create_directories(std::filesystem::path(target()).parent_path());
  }

  // Declared before t, so t and its context are destroyed first while the site still answers.
  TestSite site;
  TestContext t;
};

TEST_F(DownloadEngineTest, CleanDownloadIsByteIdenticalAndEntersTheHistory) {
  const std::string body = randomBytes(9 * 1048576 + 123);  // crosses the write buffer twice
  site.reply("/film.mkv", SiteReply::text(body, "video/x-matroska"));
  auto item = addItem(site.url("/film.mkv"));
  run(item);

  EXPECT_EQ(readFile(target()), body);
  // A finished download leaves the active map.
  EXPECT_FALSE(active());
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ID, item.ID);
  EXPECT_EQ(entries[0].Title, item.Title);
  EXPECT_EQ(entries[0].Filepath, target());
  // 19 characters, the length of a "YYYY-MM-DD HH:MM:SS" date.
  EXPECT_EQ(entries[0].Date.size(), 19u);
  EXPECT_EQ(entries[0].Cover, "");
  // The history file on disk names the path already, so completion saves the history itself.
  EXPECT_NE(readFile(app().files().history()).find(target()), std::string::npos);
  EXPECT_EQ(test::logMessages(t), std::vector<std::string>{"Download completed: " + item.Title});

  auto request = site.requests().at(0);
  // The body is asked for uncompressed, so the bytes written are the file's own.
  EXPECT_EQ(request.header("accept-encoding"), "identity");
  EXPECT_EQ(request.header("referer"), item.pageURL);
  EXPECT_NE(request.header("user-agent").find("Chrome/124.0"), std::string::npos);
  // A fresh download sends no Range and no cookie.
  EXPECT_FALSE(request.hasHeader("range"));
  EXPECT_FALSE(request.hasHeader("cookie"));
}

TEST_F(DownloadEngineTest, ResumeRules) {
  const std::string body = randomBytes(3 * 1048576);
  // One MiB and 17 bytes, so the resume point is not on a buffer boundary.
  const std::size_t offset = 1048576 + 17;
  struct Case {
    const char* name;
    std::function<SiteReply(const SiteRequest&)> handler;
    std::string prefix;  // what the file holds before the resume
    std::size_t requests;
  } cases[] = {
      {"206 appends", [&](const SiteRequest&) { return SiteReply::text(body, "video/mp4"); },
       body.substr(0, offset), 1},
      {"a server ignoring Range restarts from byte 0",
       [&](const SiteRequest&) {
         SiteReply reply = SiteReply::text(body, "video/mp4");
         reply.honourRange = false;
         return reply;
       },
       std::string(offset, 'z'), 1},
      {"a 206 of the whole file is written from byte 0",
       [&](const SiteRequest&) {
         SiteReply reply = SiteReply::withStatus(206, body);
         reply.header("Content-Range", "bytes 0-" + std::to_string(body.size() - 1) + "/" +
                                           std::to_string(body.size()));
         return reply;
       },
       std::string(offset, 'z'), 1},
      {"a 206 starting elsewhere is asked for again whole",
       [&](const SiteRequest& r) {
         if (!r.hasHeader("range")) return SiteReply::text(body, "video/mp4");
         SiteReply reply = SiteReply::withStatus(206, body.substr(5));
         reply.header("Content-Range", "bytes 5-" + std::to_string(body.size() - 1) + "/" +
                                           std::to_string(body.size()));
         return reply;
       },
       std::string(offset, 'z'), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.clearLog();
    site.route("/film.mkv", c.handler);
    writeFile(target(), c.prefix);
    // History is reset each case, so each case expects exactly one entry.
    app().store().with([](store::StoreState& s) { s.history = {}; });
    auto item = addItem(site.url("/film.mkv"));
    run(item, static_cast<std::int64_t>(offset));
    EXPECT_EQ(readFile(target()), body);
    EXPECT_EQ(history().size(), 1u);
    auto requests = site.requests();
    ASSERT_EQ(requests.size(), c.requests);
    // Every resume first asks for the rest from the offset; the cases differ only in how the
    // server answers.
    EXPECT_EQ(requests[0].header("range"), "bytes=" + std::to_string(offset) + "-");
    // A 206 that starts somewhere other than the offset is discarded, and the file is asked for
    // again without a Range.
    if (c.requests == 2) {
      EXPECT_FALSE(requests[1].hasHeader("range"));
    }
  }
}

// A resume names the file its partial file began with (ETag, else Last-Modified) in If-Range,
// so a file replaced on the server is fetched whole instead of spliced onto the old bytes.
TEST_F(DownloadEngineTest, AResumeNeverSplicesTwoFiles) {
  const std::string oldBody = randomBytes(2 * 1048576, 1);
  const std::string newBody = randomBytes(2 * 1048576, 2);
  const std::size_t offset = 1048576 - 3;
  const std::string date = "Tue, 15 Dec 2026 10:00:00 GMT";
  // Replaces the reply's headers wholesale, so each case controls exactly which validators are
  // sent.
  auto serving = [](const std::string& body, std::vector<std::pair<std::string, std::string>> h) {
    return [body, h](const SiteRequest&) {
      SiteReply reply = SiteReply::text(body, "video/mp4");
      reply.headers = h;
      return reply;
    };
  };
  struct Case {
    const char* name;
    std::string etag, lastModified;  // what the download saw when its first byte was written
    SiteHandler handler;
    std::string ifRange;  // what the resume sends
    const std::string* result;
    std::size_t requests;
  } cases[] = {
      {"same tag: the rest is appended", "\"a\"", "", serving(oldBody, {{"ETag", "\"a\""}}),
       "\"a\"", &oldBody, 1},
      {"new tag: the whole new file", "\"a\"", "", serving(newBody, {{"ETag", "\"b\""}}), "\"a\"",
       &newBody, 1},
      {"weak tag: the date names the file", "W/\"a\"", date,
       serving(oldBody, {{"ETag", "W/\"a\""}, {"Last-Modified", date}}), date, &oldBody, 1},
      {"new date: the whole new file", "", date,
       serving(newBody, {{"Last-Modified", "Wed, 16 Dec 2026 10:00:00 GMT"}}), date, &newBody, 1},
      {"a server ignoring If-Range sends another file's rest: asked again whole", "\"a\"", "",
       [&](const SiteRequest& r) {
         SiteReply reply = SiteReply::text(newBody, "video/mp4");
         if (r.hasHeader("range")) {
           reply = SiteReply::withStatus(206, newBody.substr(offset));
           reply.header("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                             std::to_string(newBody.size() - 1) + "/" +
                                             std::to_string(newBody.size()));
         }
         reply.header("ETag", "\"b\"");
         return reply;
       },
       "\"a\"", &newBody, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.clearLog();
    site.route("/film.mkv", c.handler);
    writeFile(target(), oldBody.substr(0, offset));
    app().store().with([](store::StoreState& s) { s.history = {}; });
    auto item = addItem(site.url("/film.mkv"));
    // The validators go on the copy passed to run, the one doDownload resumes from.
    item.etag = c.etag;
    item.lastModified = c.lastModified;
    run(item, static_cast<std::int64_t>(offset));
    // Compared with == so a mismatch of two 2 MiB strings is not printed.
    EXPECT_TRUE(readFile(target()) == *c.result) << "the file is not the expected one";
    EXPECT_EQ(history().size(), 1u);
    auto requests = site.requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests[0].header("if-range"), c.ifRange);
  }
}

// The validator of the first response is kept with the download, in memory and in the active
// downloads file, so a resume after a restart can name it.
TEST_F(DownloadEngineTest, AnInterruptedDownloadKeepsItsValidator) {
  const std::string body = randomBytes(1048576);
  site.route("/film.mkv", [&](const SiteRequest&) {
    SiteReply reply = SiteReply::text(body, "video/mp4");
    reply.header("ETag", "\"v7\"").header("Last-Modified", "Mon, 14 Dec 2026 08:00:00 GMT");
    // The connection is cut after 1000 body bytes, so the download fails after the validators
    // arrived.
    reply.dropAfter = 1000;
    return reply;
  });
  run(addItem(site.url("/film.mkv")));
  auto failed = active();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Status, kStatusFailed);
  EXPECT_EQ(failed->etag, "\"v7\"");
  EXPECT_EQ(failed->lastModified, "Mon, 14 Dec 2026 08:00:00 GMT");
  // Forces the pending write of the active file before reading it.
  app().writers().flush();
  std::string file = readFile(app().files().activeDownloads());
  // The saved file is pretty-printed with ": " separators, and the tag's quotes are escaped inside
  // the JSON string.
  EXPECT_NE(file.find("\"etag\": \"\\\"v7\\\"\""), std::string::npos) << file;
  EXPECT_NE(file.find("\"total_size\": 1048576"), std::string::npos) << file;
}

TEST_F(DownloadEngineTest, DroppedConnectionFailsKeepingEveryByteAndRetryCompletes) {
  const std::string body = randomBytes(3 * 1048576 + 5);
  // The drop happens only on the first, unranged request, so the retry can succeed.
  const std::size_t dropAt = 700001;
  site.route("/film.mkv", [&](const SiteRequest& r) {
    SiteReply reply = SiteReply::text(body, "video/mp4");
    if (!r.hasHeader("range")) reply.dropAfter = dropAt;
    return reply;
  });
  auto item = addItem(site.url("/film.mkv"));
  run(item);

  auto failed = active();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Status, kStatusFailed);
  EXPECT_EQ(failed->TotalSize, static_cast<std::int64_t>(body.size()));
  // Everything that arrived is on disk, though it never filled the write buffer.
  EXPECT_EQ(readFile(target()), body.substr(0, dropAt));
  ASSERT_EQ(test::logMessages(t).size(), 1u);
  EXPECT_TRUE(test::logMessages(t)[0].starts_with("Download error: ")) << test::logMessages(t)[0];
  EXPECT_TRUE(history().empty());

  retryDownload(app().downloadServices(), item.ID);
  // The retry runs as a "download" task; this waits up to 30 seconds for the pool to go idle.
  ASSERT_TRUE(app().tasks().waitIdleFor(30s, "download"));
  EXPECT_EQ(readFile(target()), body);
  EXPECT_FALSE(active());
  EXPECT_EQ(history().size(), 1u);
  // The retry resumes at exactly the byte where the drop happened.
  EXPECT_EQ(site.requests().back().header("range"), "bytes=" + std::to_string(dropAt) + "-");
}

TEST_F(DownloadEngineTest, AResumeOfAFileWhoseLengthChangedOnTheServerStartsOver) {
  // A server that names no validator: only the length tells the new file from the old one.
  const std::string before = randomBytes(200000, 1);
  const std::string after = randomBytes(300000, 2);
  std::atomic<int> answered = 0;
  site.route("/film.mkv", [&](const SiteRequest&) {
    // The first request gets the 200000-byte file; every later one gets the 300000-byte file.
    SiteReply reply = SiteReply::text(answered++ == 0 ? before : after, "video/mp4");
    if (answered == 1) reply.dropAfter = 50000;
    return reply;
  });
  auto item = addItem(site.url("/film.mkv"));
  run(item);
  // The total recorded is the first file's length; the resume compares it with the total the range
  // reply reports.
  ASSERT_EQ(active()->TotalSize, 200000);

  ASSERT_TRUE(retryDownload(app().downloadServices(), item.ID));
  ASSERT_TRUE(app().tasks().waitIdleFor(30s, "download"));
  EXPECT_EQ(readFile(target()), after);
  EXPECT_EQ(history().size(), 1u);
  // The range came back with another total, and the whole file was asked for after it.
  auto requests = site.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The ranged reply reports a total of 300000 instead of 200000, so it is discarded and a third,
  // unranged request follows.
  EXPECT_EQ(requests[1].header("range"), "bytes=50000-");
  EXPECT_FALSE(requests[2].hasHeader("range"));
}

TEST_F(DownloadEngineTest, AFileRemovedOrReplacedUnderADownloadIsNeverCalledCompleted) {
  const std::string body = randomBytes(1 << 20);
  const std::string foreign = "somebody else's file";
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    std::promise<void> opened;
    std::promise<void> changed;
    std::shared_future<void> changedFuture = changed.get_future().share();
    site.route("/film.mkv", [&](const SiteRequest&) {
      SiteReply reply = SiteReply::text(body, "video/mp4");
      // 256 KiB pieces 20 ms apart keep the 1 MiB transfer running long enough for the meddler to
      // act first.
      reply.pieceSize = 256 << 10;
      reply.pieceDelay = 20ms;
      return reply;
    });
    std::filesystem::remove(target());
    auto item = addItem(site.url("/film.mkv"));
    // Waits up to about two seconds for the download to create its file before taking the name.
    std::thread meddler([&] {
      // As soon as the download made its file, something else takes the name.
      for (int i = 0; i < 2000 && !std::filesystem::exists(target()); ++i)
        std::this_thread::sleep_for(1ms);
      if (replaced) {
        const std::string other = target() + ".other";
        writeFile(other, foreign);
        std::filesystem::rename(other, target());
      } else {
        std::filesystem::remove(target());
      }
    });
    run(item);
    meddler.join();
    auto row = active();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Status, kStatusFailed);
    ASSERT_TRUE(row->failure);
    // The download notices the file it was writing is no longer the one at the path and fails with
    // changed_on_disk.
    EXPECT_EQ(row->failure->code, ErrorCode::changed_on_disk) << row->failure->message;
    EXPECT_TRUE(history().empty());
    if (replaced) {
      EXPECT_EQ(readFile(target()), foreign);
    }
    // Clears the row, so the next iteration starts from an empty map.
    app().downloads().with([](auto& items) { items.clear(); });
  }
}

TEST_F(DownloadEngineTest, AStalledConnectionResumesByItselfThenFailsStalled) {
  // A connection moving under 1000 bytes a second for one second counts as stalled, and one
  // automatic resume is allowed.
  app().downloadEngine().stallTime = 1s;
  app().downloadEngine().stallBytesPerSecond = 1000;
  app().downloadEngine().stallResumes = 1;
  const std::string body = randomBytes(400000);
  // `stalledAnswers` answers send their headers and then nothing for a minute.
  for (int stalledAnswers : {1, 2}) {
    SCOPED_TRACE(std::to_string(stalledAnswers) + " stalled answers");
    std::atomic<int> answered = 0;
    site.route("/film.mkv", [&](const SiteRequest&) {
      SiteReply reply = SiteReply::text(body, "video/mp4");
      if (answered++ < stalledAnswers) {
        reply.pieceSize = 100000;
        // A 100000-byte first piece, then a minute of silence, far past the one-second stall time.
        reply.pieceDelay = 60s;
      }
      return reply;
    });
    std::filesystem::remove(target());
    run(addItem(site.url("/film.mkv")));
    // Two requests in both cases. With one stall the resume completes; with two, the one allowed
    // resume is spent and no third request is made.
    EXPECT_EQ(answered, 2);
    if (stalledAnswers == 1) {
      EXPECT_FALSE(active());
      EXPECT_EQ(readFile(target()), body);
      EXPECT_EQ(history().size(), 1u);
    } else {
      auto row = active();
      ASSERT_TRUE(row);
      EXPECT_EQ(row->Status, kStatusFailed);
      ASSERT_TRUE(row->failure);
      EXPECT_EQ(row->failure->code, ErrorCode::stalled) << row->failure->message;
    }
  }
}

// A kill loses at most the last second: what arrived before it is on disk and in the active file.
TEST_F(DownloadEngineTest, BytesReachTheDiskAndTheActiveFileEverySecond) {
  // About 1.3 MB a second, so the 4 MiB write buffer never fills in the time watched.
  const std::string body = randomBytes(6 << 20);
  site.route("/film.mkv", [&](const SiteRequest&) {
    SiteReply reply = SiteReply::text(body, "video/mp4");
    // 64 KiB every 50 ms is 65536 × 20 = 1310720 bytes a second.
    reply.pieceSize = 64 << 10;
    reply.pieceDelay = 50ms;
    return reply;
  });
  auto item = addItem(site.url("/film.mkv"));
  std::thread transfer([&] { run(item); });
  // About 3.2 MB has arrived after 2.5 seconds, yet the buffer is not full.
  std::this_thread::sleep_for(2500ms);
  const auto onDisk = std::filesystem::file_size(target());
  app().writers().flush();
  const auto stored = Json::parse(readFile(app().files().activeDownloads()));
  // Ends the transfer after both measures are taken, so they reflect a running download.
  cancelDownload(app().downloadServices(), item.ID);
  transfer.join();
  // Far less than the 4 MiB the write buffer holds, with room for a slow, loaded machine.
  EXPECT_GE(onDisk, 400000u);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_GE(stored[0]["downloaded_bytes"].get<std::int64_t>(), 400000);
  // The saved checkpoint never claims more bytes than the file held when it was measured just
  // before.
  EXPECT_LE(stored[0]["downloaded_bytes"].get<std::int64_t>(), static_cast<std::int64_t>(onDisk));
}

// A link planted at a download's name (or its part file's) is never written through, whether the
// server honours the range of a resume or sends the whole file.
TEST_F(DownloadEngineTest, APlantedLinkAtTheDownloadsNameIsNeverWrittenThrough) {
  // Bodies of 1 MiB or more are fetched in segments, so the 2 MiB body of the last case takes the
  // segmented path.
  app().downloadEngine().segmentedFromBytes = 1 << 20;
  const std::string victim = (t.home() / "bashrc").string();
  struct Case {
    const char* name;
    bool honourRange;
    bool segmented;
  } cases[] = {{"range honoured", true, false},
               {"range ignored", false, false},
               {"part file of a segmented download", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(victim, "alias ls='ls'\n");
    const std::string body = randomBytes(c.segmented ? 2 << 20 : 4096);
    site.route("/film.mkv", [&](const SiteRequest&) {
      SiteReply reply = SiteReply::text(body, "video/mp4");
      reply.honourRange = c.honourRange;
      reply.header("Accept-Ranges", "bytes");
      return reply;
    });
    std::filesystem::remove(target());
    std::filesystem::remove(partFilePath(target()));
    // The link sits at the name the case writes to: the part file for a segmented download,
    // otherwise the final path.
    std::filesystem::create_symlink(victim, c.segmented ? partFilePath(target()) : target());
    app().store().with(
        [&](store::StoreState& s) { s.config.connectionsPerDownload = c.segmented ? 4 : 1; });
    // Resuming at the victim's length means a followed link would be appended to, not just
    // truncated.
    auto size = c.segmented ? 0 : std::filesystem::file_size(victim);
    run(addItem(site.url("/film.mkv")), static_cast<std::int64_t>(size));
    EXPECT_EQ(readFile(victim), "alias ls='ls'\n");
    auto row = active();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Status, kStatusFailed);
    ASSERT_TRUE(row->failure);
    // Refusing the link fails the row with permission_denied, and the victim keeps its content.
    EXPECT_EQ(row->failure->code, ErrorCode::permission_denied) << row->failure->message;
    EXPECT_TRUE(history().empty());
    app().downloads().with([](auto& items) { items.clear(); });
  }
}

TEST_F(DownloadEngineTest, FailuresReportTheirCause) {
  const std::string body = "0123456789";
  site.reply("/film.mkv", SiteReply::text(body, "video/mp4"));
  site.status("/gone.mkv", 404);
  site.status("/broken.mkv", 500);
  // A chain of 30 redirects, even though its end serves the file, must stop with
  // too_many_redirects.
  site.redirectChain("/loop.mkv", 30, "/film.mkv");
  struct Case {
    const char* name;
    std::string url, path;
    std::string prefix;
    std::int64_t offset;
    std::string logStart;
    std::string code;
    std::string english, persian;  // the reason; empty: not compared
  } cases[] = {
      {"404", site.url("/gone.mkv"), target(), "", 0, "Download error: HTTP 404", "http_status",
       "The server answered HTTP 404",
       "\u0633\u0631\u0648\u0631 \u0628\u0627 \u062e\u0637\u0627\u06cc HTTP 404 "
       "\u067e\u0627\u0633\u062e \u062f\u0627\u062f"},
      {"500", site.url("/broken.mkv"), target(), "", 0, "Download error: HTTP 500", "http_status",
       "The server answered HTTP 500", ""},
      {"folder missing", site.url("/film.mkv"), (t.home() / "no" / "f.mkv").string(), "", 0,
       "Download error: cannot open", "not_found", "", ""},
      {"disk full", site.url("/film.mkv"), "/dev/full", "", 0, "Download error: cannot write",
       "disk_full", "The disk is full", "\u062f\u06cc\u0633\u06a9 \u067e\u0631 \u0627\u0633\u062a"},
      {"connection refused",
       "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/f.mkv", target(), "", 0,
       "Download error: ", "network", "The server could not be reached", ""},
      {"redirect loop", site.url("/loop.mkv"), target(), "", 0, "Download error: stopped after",
       "too_many_redirects", "", ""},
      {"malformed address", "http://[::1", target(), "", 0, "Download error: ", "network", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.prefix.empty()) writeFile(c.path, c.prefix);
    auto before = test::logMessages(t).size();
    auto item = addItem(c.url, c.path);
    run(item, c.offset);
    auto failed = active();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->Status, kStatusFailed);
    auto lines = test::logMessages(t);
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_TRUE(lines.back().starts_with(c.logStart)) << lines.back();
    if (!c.prefix.empty()) {
      EXPECT_EQ(readFile(c.path), c.prefix);
    }
    EXPECT_TRUE(history().empty());
    // A failed row carries no speed or ETA text.
    EXPECT_TRUE(failed->InfoStr.empty()) << failed->InfoStr;

    // The row carries its code and reason in the page's language, and so it comes back after a
    // restart.
    app().writers().flush();
    // Each failure is checked in English and Persian, both in this context and in a context
    // freshly loaded from disk.
    for (const char* language : {"en", "fa"}) {
      for (bool restarted : {false, true}) {
        SCOPED_TRACE(std::string(language) + (restarted ? " after a restart" : ""));
        app::AppOptions options;
        options.home = t.home().path();
        options.logSink = [](std::string_view) {};
        // Held in an optional, so a restarted context is built only when needed and destroyed at
        // the end of the iteration.
        std::optional<app::AppContext> next;
        app::AppContext* shown = &app();
        // Only a row filed in a download folder is read back.
        if (restarted && c.path != target()) continue;
        if (restarted) {
          next.emplace(std::move(options));
          next->loadStores();
          shown = &*next;
        }
        // The language is set on whichever context is shown, since each reads its own config.
        shown->store().with([&](store::StoreState& s) { s.config.language = language; });
        Json rows = *parseJSON(bridge::downloadsAnswer(*shown));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["status"], "failed");
        EXPECT_EQ(rows[0]["error"], c.code);
        ASSERT_TRUE(rows[0]["reason"].is_string());
        const std::string& expected = std::string(language) == "fa" ? c.persian : c.english;
        if (!expected.empty()) {
          EXPECT_EQ(rows[0]["reason"], expected);
        }
        // Even where the text is not compared, every failed row has a non-empty reason.
        EXPECT_FALSE(rows[0]["reason"].get<std::string>().empty());
      }
    }
    // Restores English and clears the row, so the next case starts clean.
    app().store().with([&](store::StoreState& s) { s.config.language = "en"; });
    app().downloads().with([](auto& items) { items.clear(); });
  }
}

TEST_F(DownloadEngineTest, AResumeOfAWholeFileFinishesItWithoutFetchingItAgain) {
  const std::string body = "0123456789";
  site.reply("/film.mkv", SiteReply::text(body, "video/mp4"));
  writeFile(target(), body);  // every byte arrived before the program stopped
  // Resuming at offset 10, the size of the whole 10-byte body, gets a 416 and is treated as
  // complete.
  run(addItem(site.url("/film.mkv")), 10);
  EXPECT_FALSE(active());
  EXPECT_EQ(history().size(), 1u);
  EXPECT_EQ(readFile(target()), body);
  EXPECT_EQ(site.requests().size(), 1u);  // the 416 that says so, and nothing more

  // A partial file longer than the server's file is another file: the whole one replaces it.
  site.clearLog();
  app().store().with([](store::StoreState& s) { s.history = {}; });
  writeFile(target(), "not this film at all");
  // A 20-byte file resumed at 20 asks past the 10-byte file, and the whole file is then asked for
  // without a Range.
  run(addItem(site.url("/film.mkv")), 20);
  EXPECT_EQ(readFile(target()), body);
  EXPECT_EQ(history().size(), 1u);
  auto requests = site.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("range"), "bytes=20-");
  EXPECT_FALSE(requests[1].hasHeader("range"));
}

TEST_F(DownloadEngineTest, EmptyBodyCompletesWithAnEmptyFile) {
  site.reply("/empty.mkv", SiteReply::text("", "video/mp4"));
  run(addItem(site.url("/empty.mkv")));
  EXPECT_TRUE(std::filesystem::exists(target()));
  EXPECT_EQ(std::filesystem::file_size(target()), 0u);
  EXPECT_EQ(history().size(), 1u);
}

// Cancelling a transfer blocked in a read must end it quickly, and must remove both its file and
// its row.
TEST_F(DownloadEngineTest, CancelDuringAStalledBodyRemovesFileAndItemAtOnce) {
  SiteReply stalled = SiteReply::text(randomBytes(1048576), "video/mp4");
  stalled.pieceSize = 65536;
  stalled.pieceDelay = 60s;
  site.reply("/slow.mkv", stalled);
  auto item = addItem(site.url("/slow.mkv"));
  auto finished = std::async(std::launch::async, [&] { run(item); });
  // Wait for the response, so the file exists and the transfer is stuck in a read.
  for (int i = 0; i < 500 && active()->startedAt == std::chrono::system_clock::time_point{}; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(active()->startedAt, std::chrono::system_clock::time_point{});
  EXPECT_TRUE(std::filesystem::exists(target()));

  auto cancelledAt = std::chrono::steady_clock::now();
  cancelDownload(app().downloadServices(), item.ID);
  // The stall lasts a minute; only a cancellation that reaches the transfer ends it sooner.
  ASSERT_EQ(finished.wait_for(20s), std::future_status::ready);
  // Well under the one-minute stall, so the cancellation itself ended the read.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 10s);
  EXPECT_FALSE(std::filesystem::exists(target()));
  EXPECT_FALSE(active());
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(test::logMessages(t), std::vector<std::string>{"Download cancelled: " + item.Title});
}

// A server that answers without a declared length and ends the body by closing, in two
// parts with a pause between them so the transfer can be watched half-way.
class UnsizedServer {
 public:
  UnsizedServer(std::string first, std::string second)
      : first_(std::move(first)), second_(std::move(second)) {
    // Binds a loopback socket to port 0, letting the kernel pick a free port; getsockname reads it
    // back below.
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~UnsizedServer() {
    // Releasing first lets serve finish its last send. The shutdown unblocks accept if no client
    // ever connected.
    release();
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/f.mkv"; }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void serve() {
    int client = ::accept(listener_, nullptr, nullptr);
    // A failed accept, as after the shutdown in the destructor, ends serve at once.
    if (client < 0) return;
    char request[4096];
    (void)::recv(client, request, sizeof request, 0);
    // No Content-Length, and Connection: close, so the body ends only when the socket closes.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n";
    sendAll(client, head + first_);
    std::this_thread::sleep_for(300ms);
    sendAll(client, first_);  // a second read after the first progress interval
    {
      std::unique_lock lock(mutex_);
      // Waits up to 30 seconds for release() before sending the rest and closing.
      changed_.wait_for(lock, 30s, [this] { return released_; });
    }
    sendAll(client, second_);
    ::close(client);
  }
  static void sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the loop then simply stops sending.
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  std::string first_, second_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

TEST_F(DownloadEngineTest, UnknownLengthShowsNoTotalNoPercentAndNoETA) {
  const std::string part = randomBytes(200000, 1);
  const std::string rest = randomBytes(300000, 2);
  UnsizedServer server(part, rest);
  auto item = addItem(server.url());
  auto finished = std::async(std::launch::async, [&] { run(item); });
  std::optional<DownloadItem> seen;
  // Wait for a progress update after the pause, with the second piece counted.
  for (int i = 0; i < 1000; ++i) {
    seen = active();
    // Stops waiting once more than the first piece has been counted, that is after the second send
    // of it.
    if (seen && seen->Downloaded > static_cast<std::int64_t>(part.size())) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(seen);
  EXPECT_GT(seen->Downloaded, static_cast<std::int64_t>(part.size()));
  // -1 marks a total the server never declared.
  EXPECT_EQ(seen->TotalSize, -1);
  EXPECT_EQ(seen->Progress, 0);
  // The text starts with the size fetched so far, under one MB here, with no total, no percentage
  // and no ETA.
  EXPECT_TRUE(seen->InfoStr.starts_with("0.")) << seen->InfoStr;
  EXPECT_EQ(seen->InfoStr.find(" / "), std::string::npos) << seen->InfoStr;
  EXPECT_NE(seen->InfoStr.find(" MB/s"), std::string::npos) << seen->InfoStr;
  EXPECT_EQ(seen->InfoStr.find("ETA"), std::string::npos) << seen->InfoStr;
  // Releases the rest, then waits for the download to end.
  server.release();
  finished.get();
  // The file holds the first piece twice, because serve sends it twice before the rest.
  EXPECT_EQ(readFile(target()), part + part + rest);
  EXPECT_EQ(history().size(), 1u);
}

}  // namespace
}  // namespace lumaro::downloads
