/*
 * Tests the download actions through the bridge answer functions, called as the window calls them,
 * against a local test site that serves fixed bodies. The fixture caches two title details, points
 * the download drive at a folder under the test home, and sends every site address to a closed
 * port, so uncached titles fail to load. Starts run as background tasks named "download": each
 * test calls an action, waits for those tasks, then checks the files under the drive, the history,
 * the active rows, the request log and the notices. Notices can arrive from download threads, so
 * they are guarded by a mutex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "bridge/answers.h"
#include "core/app/app_context.h"
#include "core/downloads/actions.h"
#include "core/downloads/download_list.h"
#include "core/store/favorites.h"
#include "core/store/history.h"
#include "downloads/download_test_support.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::downloads {
namespace {

using namespace std::chrono_literals;
using test::readFile;
using test::SiteReply;
using test::TestContext;
using test::TestSite;
using test::writeFile;

// Every site address points at a closed loopback port: nothing here may reach a real site.
app::AppOptions offlineOptions() {
  // The same address fills all seven bases, so any detail the cache lacks can only fail to load,
  // as "iran__gone" does below.
  app::AppOptions options;
  std::string nowhere = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort());
  options.bases = {nowhere, nowhere, nowhere, nowhere, nowhere, nowhere, nowhere};
  return options;
}

class DownloadActionsTest : public ::testing::Test {
 protected:
  // Routes are registered before the stores load, and each body is distinct, so a test can tell
  // from the file's content which link was fetched.
  DownloadActionsTest() : t(offlineOptions()) {
    site.reply("/films/Night.Train.2021.1080p.mkv",
               SiteReply::text("sub-1080", "video/x-matroska"));
    site.reply("/films/Night.Train.2021.720p.DUB.mp4", SiteReply::text("dub-720", "video/mp4"));
    site.reply("/show/the.show.s01e02.mkv", SiteReply::text("episode", "video/x-matroska"));
    site.reply("/cover.jpg", SiteReply::text("JPEG", "image/jpeg"));
    site.reply("/anime/Starling-01.mkv", SiteReply::text("first", "video/x-matroska"));
    site.reply("/anime/Starling-02.mkv", SiteReply::text("second", "video/x-matroska"));
    t.app().loadStores();
    // Sets the download drive in the store; every expected path below is rooted at
    // drive()/"Lumaro".
    app().store().with([&](store::StoreState& s) { s.config.downloadDrive = drive().string(); });
    catalog::Detail detail;
    detail.ID = "7";
    detail.Title = "Night Train";
    detail.Image = site.url("/cover.jpg");
    detail.PageURL = site.url("/film/7");
    // In the cases below this genre files the title under the "Drama" folder.
    detail.Genre = "درام";
    // Only the subtitle group has 1080p and only the dubbed group has 720p, which the fallback
    // case relies on.
    detail.Downloads["subtitle"]["1080p"] = site.url("/films/Night.Train.2021.1080p.mkv");
    detail.Downloads["dubbed"]["720p"] = site.url("/films/Night.Train.2021.720p.DUB.mp4");
    // Cached under "7", so a start for this title reads the cache and never asks the closed port
    // for the page.
    app().detailCache().set("7", std::make_shared<const catalog::Detail>(detail));

    // Episode files named by a bare number, which the link alone cannot tell apart.
    catalog::Detail anime;
    anime.ID = "anime__starling";
    anime.Title = "Starling";
    anime.Genre = "Anime";
    anime.IsSeries = true;
    anime.EpisodeLinks = {{"Ep 01 HD", site.url("/anime/Starling-01.mkv"), 1},
                          {"Ep 02 HD", site.url("/anime/Starling-02.mkv"), 1}};
    app().detailCache().set(anime.ID, std::make_shared<const catalog::Detail>(anime));
  }

  app::AppContext& app() { return t.app(); }
  std::filesystem::path drive() const { return t.home() / "drive"; }
  // The call as the window makes it; here it answers once its saves and file removals are
  // done, as the command-line driver does.
  std::string action(std::string_view name, const std::string& id, const std::string& extra = "") {
    std::string answer = bridge::downloadActionAnswer(
        app(), name, id, extra, [this](const std::string& path) { opened.push_back(path); },
        [this](std::string notice) {
          std::lock_guard lock(noticesMutex);
          notices.push_back(std::move(notice));
        });
    // Flushing the writers and draining the disk queue makes saved history and removed files
    // visible as soon as action returns.
    app().writers().flush();
    app().disk().drain();
    return answer;
  }
  // A timeout fails the test, but since this is an ASSERT in a helper it returns only from the
  // helper and the caller goes on.
  void waitForDownloads() { ASSERT_TRUE(app().tasks().waitIdleFor(30s, "download")); }
  std::vector<store::HistoryItem> history() {
    return app().store().with([](const store::StoreState& s) { return s.history.items; });
  }

  // Members are destroyed in reverse order, so the context is torn down while the site still
  // exists.
  TestSite site;
  TestContext t;
  std::vector<std::string> opened;
  std::mutex noticesMutex;
  std::vector<std::string> notices;
};

// Each case clears the history and looks only at the log lines it added; an empty relativePath
// means the start still answers "ok" but logs nothing and adds no history.
TEST_F(DownloadActionsTest, StartFindsTheLinkNamesAndFilesTheDownload) {
  struct Case {
    const char* name;
    std::string titleId, extra;
    std::string relativePath;  // under drive/Lumaro; empty: nothing starts
    std::string body;
    bool withCover;
  } cases[] = {
      {"subtitled label", "7", "1080p (Subtitle)",
       "Drama/Movies/Night Train 1080p Sub [Lumaro].mkv", "sub-1080", true},
      {"subtitled label whose quality only the dubbed group has", "7", "720p (Subtitle)",
       "Drama/Movies/Night Train 720p Dubbed [Lumaro].mp4", "dub-720", true},
      {"Persian dubbed label", "7", "720p (دوبله)",
       "Drama/Movies/Night Train 720p Dubbed [Lumaro].mp4", "dub-720", true},
      {"quality in neither group", "7", "480p (Dubbed)", "", "", false},
      {"direct link of an uncached title", "series__unknown", site.url("/show/the.show.s01e02.mkv"),
       "Other/Series/Download S01E02 HD Dubbed [Lumaro].mkv", "episode", false},
      // Without the episode's label both would be written to one file, the second appended to
      // the first as if resuming it.
      {"episode link named by a bare number", "anime__starling", site.url("/anime/Starling-01.mkv"),
       "Anime/Series/Starling Ep01 HD Dubbed [Lumaro].mkv", "first", false},
      {"the next episode of the same series", "anime__starling", site.url("/anime/Starling-02.mkv"),
       "Anime/Series/Starling Ep02 HD Dubbed [Lumaro].mkv", "second", false},
  };
  // For example, "720p (Subtitle)" finds no 720p subtitle link, takes the dubbed one, and the file
  // name says "Dubbed".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app().store().with([](store::StoreState& s) { s.history = {}; });
    auto logsBefore = test::logMessages(t).size();
    EXPECT_EQ(action("start", c.titleId, c.extra), R"({"status":"ok"})");
    waitForDownloads();
    auto logs = test::logMessages(t);
    // Drops the log lines earlier cases left, keeping only those from this start.
    logs.erase(logs.begin(), logs.begin() + static_cast<long>(logsBefore));
    if (c.relativePath.empty()) {
      EXPECT_TRUE(logs.empty());
      EXPECT_TRUE(history().empty());
      continue;
    }
    const auto path = drive() / "Lumaro" / c.relativePath;
    const std::string title = path.stem().string();
    EXPECT_EQ(readFile(path), c.body);
    EXPECT_EQ(logs,
              (std::vector<std::string>{"Downloading " + title, "Download completed: " + title}));
    auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Title, title);
    EXPECT_EQ(entries[0].Filepath, path.string());
    // The ID of each history entry is eight characters long, as with the fixed IDs used in later
    // tests.
    EXPECT_EQ(entries[0].ID.size(), 8u);
    // Only title "7" has an image, so only its entry names a saved cover, stored under the home's
    // covers folder by title ID.
    EXPECT_EQ(entries[0].Cover,
              c.withCover ? (t.home() / ".lumaro_covers" / "7.jpg").string() : std::string());
    for (const auto& request : site.requests()) {
      if (request.path.ends_with(".jpg")) continue;  // the cover carries no referring page
      // Requests for title "7" carry its page as referer; direct links of uncached titles carry
      // none.
      EXPECT_EQ(request.header("referer"), c.titleId == "7" ? site.url("/film/7") : "");
    }
    // Clears the request log so the next case checks only its own requests.
    site.clearLog();
  }
  // History is reset at the start of each case, so only the last case's completed entry remains
  // listed.
  auto listed = Json::parse(bridge::downloadsAnswer(app()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["status"], "completed");
}

// The detail can be neither read from the cache nor fetched, so the start fails after answering:
// the notice carries the requested label as title and a code more specific than "failed".
TEST_F(DownloadActionsTest, AnUnreadableDetailStartsNothing) {
  action("start", "iran__gone", "1080p (Subtitle)");
  waitForDownloads();
  EXPECT_EQ(test::logMessages(t),
            std::vector<std::string>{"Download error: could not load detail"});
  EXPECT_EQ(bridge::downloadsAnswer(app()), "[]");
  std::lock_guard lock(noticesMutex);
  ASSERT_EQ(notices.size(), 1u);
  Json notice = *parseJSON(notices[0]);
  EXPECT_EQ(notice["kind"], "start_failed");
  EXPECT_EQ(notice["title"], "1080p (Subtitle)");
  EXPECT_NE(notice["code"], "failed");
  EXPECT_TRUE(notice["reason"].is_string());
}

// Labels without a group or quality, an unclosed group, an empty string and links with schemes
// other than http are all refused in the answer itself.
TEST_F(DownloadActionsTest, StartsThatCannotBeginAreRefusedOrToldWithACode) {
  // What the call can check is refused in its answer, and nothing starts.
  for (const char* extra : {"1080p", "", "(Subtitle)", "file:///etc/passwd", "ftp://h/film.mkv",
                            "javascript:alert(1)", "httpx://h/film.mkv", "1080p (Subtitle"}) {
    SCOPED_TRACE(extra);
    Json answer = *parseJSON(action("start", "7", extra));
    EXPECT_EQ(answer.value("code", ""), "invalid_argument");
  }
  waitForDownloads();
  EXPECT_EQ(bridge::downloadsAnswer(app()), "[]");
  // No request at all proves nothing was started for any refused input.
  EXPECT_TRUE(site.requests().empty());

  // What only the title's page can tell is told when the start finds it.
  EXPECT_EQ(action("start", "7", "480p (Dubbed)"), R"({"status":"ok"})");
  waitForDownloads();
  EXPECT_EQ(bridge::downloadsAnswer(app()), "[]");
  std::lock_guard lock(noticesMutex);
  ASSERT_EQ(notices.size(), 1u);
  Json notice = *parseJSON(notices[0]);
  EXPECT_EQ(notice["kind"], "start_failed");
  EXPECT_EQ(notice["code"], "link_not_found");
  EXPECT_EQ(notice["reason"], "The title has no link for this choice");
}

// One MiB sent in 64 KiB pieces with a minute between pieces keeps the first transfer running for
// the whole test.
TEST_F(DownloadActionsTest, ASecondStartOfAFileBeingWrittenLeavesTheFirstAlone) {
  SiteReply slow = SiteReply::text(std::string(1 << 20, 'x'), "video/x-matroska");
  slow.pieceSize = 1 << 16;
  slow.pieceDelay = 60s;
  site.reply("/films/Night.Train.2021.1080p.mkv", slow);
  action("start", "7", "1080p (Subtitle)");
  auto activeItems = [&] { return app().downloads().copy(); };
  // Polls for up to about five seconds until the first start has added its row.
  for (int i = 0; i < 500 && activeItems().empty(); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(activeItems().size(), 1u);
  const std::string id = activeItems().begin()->first;

  action("start", "7", "1080p (Subtitle)");
  // Waits until the second start's task has ended, leaving only the first one running.
  for (int i = 0; i < 500 && app().tasks().running("download") > 1; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  // The second start added no row and did not touch the first.
  EXPECT_EQ(activeItems().size(), 1u);
  auto logs = test::logMessages(t);
  EXPECT_NE(std::find(logs.begin(), logs.end(),
                      "Download already running: Night Train 1080p Sub [Lumaro]"),
            logs.end());
  {
    std::lock_guard lock(noticesMutex);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(parseJSON(notices[0])->value("code", ""), "file_in_use");
  }

  // Delete of a running download cancels it: file and row go.
  action("delete", id);
  waitForDownloads();
  EXPECT_TRUE(activeItems().empty());
  EXPECT_FALSE(
      std::filesystem::exists(drive() / "Lumaro/Drama/Movies/Night Train 1080p Sub [Lumaro].mkv"));
}

// With no pins, the list puts the later date first; a pin moves an entry to the front, sets a
// positive PinnedAt and is saved in the history file, and unpinning restores date order.
TEST_F(DownloadActionsTest, HistoryActionsDeletePinUnpinAndOpen) {
  std::string a = (t.home() / "a.mkv").string(), b = (t.home() / "b.mkv").string();
  writeFile(a, "a");
  writeFile(b, "b");
  app().store().with([&](store::StoreState& s) {
    s.history.append(
        {.ID = "aaaaaaaa", .Title = "A", .Filepath = a, .Date = "2026-01-01 00:00:00"});
    s.history.append(
        {.ID = "bbbbbbbb", .Title = "B", .Filepath = b, .Date = "2026-02-01 00:00:00"});
  });
  auto order = [&] {
    std::vector<std::string> ids;
    for (const auto& item : downloadsList(app().downloadServices()))
      ids.push_back(item.ID);
    return ids;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"bbbbbbbb", "aaaaaaaa"}));
  action("pin", "aaaaaaaa");
  EXPECT_EQ(order(), (std::vector<std::string>{"aaaaaaaa", "bbbbbbbb"}));
  EXPECT_GT(history()[0].PinnedAt, 0);
  EXPECT_NE(readFile(app().files().history()).find("\"pinned\": true"), std::string::npos);
  action("unpin", "aaaaaaaa");
  EXPECT_EQ(order(), (std::vector<std::string>{"bbbbbbbb", "aaaaaaaa"}));
  EXPECT_EQ(history()[0].PinnedAt, 0);

  action("open", "bbbbbbbb");
  // An unknown ID opens nothing, so opened holds only b's path.
  EXPECT_EQ(parseJSON(action("open", "nobody00"))->value("code", ""), "not_found");
  EXPECT_EQ(opened, std::vector<std::string>{b});

  action("delete", "bbbbbbbb");
  EXPECT_FALSE(std::filesystem::exists(b));
  EXPECT_EQ(order(), std::vector<std::string>{"aaaaaaaa"});
  EXPECT_EQ(readFile(app().files().history()).find("bbbbbbbb"), std::string::npos);
  // Delete removes the file, drops the entry from the saved history and logs the title.
  EXPECT_EQ(test::logMessages(t), std::vector<std::string>{"Deleted download: B"});

  // Unknown ids and actions are refused with a code and change nothing.
  std::filesystem::remove(app().files().history());
  for (const auto& [name, id, code] :
       {std::tuple("delete", "nobody00", "not_found"), std::tuple("pin", "nobody00", "not_found"),
        std::tuple("retry", "nobody00", "not_found"), std::tuple("cancel", "aaaaaaaa", "not_found"),
        std::tuple("frobnicate", "aaaaaaaa", "invalid_argument"),
        std::tuple("Pin", "aaaaaaaa", "invalid_argument"),
        std::tuple("pin ", "aaaaaaaa", "invalid_argument")}) {
    SCOPED_TRACE(std::string(name) + " " + id);
    Json answer = *parseJSON(action(name, id));
    EXPECT_EQ(answer.value("code", ""), code);
    EXPECT_TRUE(answer["error"].is_string());
  }
  EXPECT_FALSE(std::filesystem::exists(app().files().history()));
  EXPECT_EQ(order(), std::vector<std::string>{"aaaaaaaa"});
}

// The first reply is cut after 250000 of its 600000 bytes, so the row fails and keeps a
// 250000-byte partial file.
TEST_F(DownloadActionsTest, OnlyOneTransferEverWritesAFile) {
  // The first answer drops half-way: a failed row keeps its partial file.
  const std::string body(600000, 'f');
  std::atomic<int> answered = 0;
  site.route("/films/Night.Train.2021.1080p.mkv", [&](const test::SiteRequest&) {
    SiteReply reply = SiteReply::text(body, "video/x-matroska");
    if (answered++ == 0) reply.dropAfter = 250000;
    return reply;
  });
  action("start", "7", "1080p (Subtitle)");
  waitForDownloads();
  auto rows = app().downloads().copy();
  ASSERT_EQ(rows.size(), 1u);
  const std::string failedId = rows.begin()->first;
  const std::string path = rows.begin()->second.Path;
  ASSERT_EQ(rows.begin()->second.Status, kStatusFailed);

  // A row writing the same file (a start that raced it) blocks the retry of the failed one.
  app().downloads().with([&](std::map<std::string, DownloadItem>& items) {
    DownloadItem writer = items.at(failedId);
    writer.ID = "0000beef";
    writer.Status = kStatusDownloading;
    items.emplace(writer.ID, writer);
  });
  Json refused = *parseJSON(action("retry", failedId));
  EXPECT_EQ(refused.value("code", ""), "file_in_use");
  // The refusal leaves the failed row as it was.
  EXPECT_EQ(app().downloads().copy().at(failedId).Status, kStatusFailed);
  app().downloads().with(
      [](std::map<std::string, DownloadItem>& items) { items.erase("0000beef"); });

  // Starting the same episode again resumes the failed row instead of adding a second writer.
  EXPECT_EQ(action("start", "7", "1080p (Subtitle)"), R"({"status":"ok"})");
  waitForDownloads();
  EXPECT_TRUE(app().downloads().copy().empty());
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ID, failedId);
  EXPECT_EQ(readFile(path), body);
  std::vector<std::string> ranges;
  for (const auto& request : site.requests()) {
    if (request.path == "/films/Night.Train.2021.1080p.mkv")
      ranges.push_back(request.header("range"));
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=250000-"}));
}

// The Lumaro folder is a symlink to a directory outside the drive; the start answers "ok", but the
// task refuses before writing, so elsewhere stays empty and no row is kept.
TEST_F(DownloadActionsTest, ALinkAmongTheDownloadFoldersIsRefusedBeforeAnythingIsWritten) {
  const auto elsewhere = t.home() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(drive());
  std::filesystem::create_symlink(elsewhere, drive() / "Lumaro");
  EXPECT_EQ(action("start", "7", "1080p (Subtitle)"), R"({"status":"ok"})");
  waitForDownloads();
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_EQ(bridge::downloadsAnswer(app()), "[]");
  std::lock_guard lock(noticesMutex);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(parseJSON(notices[0])->value("code", ""), "permission_denied");
}

// A failed row whose file no longer exists is retried twice; the second retry finds the first one
// running and starts nothing.
TEST_F(DownloadActionsTest, RetryOfAFailedDownloadWhosePartialFileIsGoneStartsFromZero) {
  DownloadItem item;
  item.ID = "0000ffff";
  item.Title = "T";
  item.URL = site.url("/films/Night.Train.2021.1080p.mkv");
  item.Path = (t.home() / "gone.mkv").string();
  item.Status = kStatusFailed;
  item.InfoStr = "old";
  app().downloads().with([&](auto& items) { items[item.ID] = item; });
  action("retry", "0000ffff");
  action("retry", "0000ffff");  // already running again: nothing more starts
  waitForDownloads();
  EXPECT_EQ(readFile(item.Path), "sub-1080");
  // One hit and no Range header: with no partial file there is nothing to resume, so the whole
  // body is fetched.
  EXPECT_EQ(site.hits("/films/Night.Train.2021.1080p.mkv"), 1u);
  EXPECT_FALSE(site.requests().back().hasHeader("range"));

  // Delete of a failed download removes the row and its partial file (one of its own: the
  // finished download above keeps the file it names).
  item.ID = "0000eeee";
  item.Path = (t.home() / "partial.mkv").string();
  writeFile(item.Path, "partial");
  app().downloads().with([&](auto& items) { items[item.ID] = item; });
  // The row's own partial file is removed along with the row.
  action("delete", item.ID);
  EXPECT_FALSE(std::filesystem::exists(item.Path));
  EXPECT_TRUE(app().downloads().copy().empty());
}

// Several transfers, list polls, cancels and favourites at once (run under ThreadSanitizer).
TEST_F(DownloadActionsTest, ConcurrentDownloadsPollsAndCancels) {
  for (int i = 0; i < 4; ++i) {
    SiteReply reply = SiteReply::text(std::string(300000, static_cast<char>('a' + i)), "video/mp4");
    reply.pieceSize = 50000;
    reply.pieceDelay = i == 3 ? 60s : 20ms;
    site.reply("/many/e" + std::to_string(i) + ".S01E0" + std::to_string(i + 1) + ".mkv", reply);
  }
  for (int i = 0; i < 4; ++i) {
    action("start", "series__many",
           site.url("/many/e" + std::to_string(i) + ".S01E0" + std::to_string(i + 1) + ".mkv"));
  }
  std::atomic<bool> polling = true;
  // Polls the list and the favourites on another thread for the whole run, so reads overlap
  // transfers, the cancel and the favourite add.
  auto poller = std::async(std::launch::async, [&] {
    int polls = 0;
    while (polling) {
      auto list = Json::parse(bridge::downloadsAnswer(app()));
      EXPECT_TRUE(list.is_array());
      bridge::favoritesAnswer(app(), "list", "", "");
      ++polls;
      std::this_thread::sleep_for(1ms);
    }
    return polls;
  });
  // Cancel the stalled one once it is running.
  std::string stalledId;
  for (int i = 0; i < 1000 && stalledId.empty(); ++i) {
    for (const auto& [id, item] : app().downloads().copy()) {
      // The stalled row is the S01E04 one that has a start time but no bytes yet, meaning its task
      // has begun.
      if (item.Title.find("S01E04") != std::string::npos && item.Downloaded == 0 &&
          item.startedAt != std::chrono::system_clock::time_point{}) {
        stalledId = id;
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(stalledId.empty());
  bridge::favoritesAnswer(app(), "add", "", R"({"id":"series__many","title":"Many"})");
  action("cancel", stalledId);
  waitForDownloads();
  polling = false;
  EXPECT_GT(poller.get(), 0);
  // Only the three transfers that were not cancelled reach history, each with its full one-letter
  // body under the uncached-title name.
  EXPECT_EQ(history().size(), 3u);
  EXPECT_TRUE(app().downloads().copy().empty());
  for (int i = 0; i < 3; ++i) {
    auto path = drive() / "Lumaro/Other/Series" /
                ("Download S01E0" + std::to_string(i + 1) + " HD Dubbed [Lumaro].mkv");
    EXPECT_EQ(readFile(path), std::string(300000, static_cast<char>('a' + i)));
  }
}

// Once a file is finished and in history, starting the same link again fetches nothing and leaves
// the file as it is.
TEST_F(DownloadActionsTest, AFinishedDownloadIsNeverOverwrittenByStartingItAgain) {
  const auto path = drive() / "Lumaro" / "Drama" / "Movies" / "Night Train 1080p Sub [Lumaro].mkv";
  action("start", "7", "1080p (Subtitle)");
  waitForDownloads();
  ASSERT_EQ(readFile(path), "sub-1080");
  ASSERT_EQ(history().size(), 1u);

  // The server now fails the file: before, the second start truncated the finished file first.
  site.reply("/films/Night.Train.2021.1080p.mkv", SiteReply::withStatus(503));
  site.clearLog();
  action("start", "7", "1080p (Subtitle)");
  waitForDownloads();
  EXPECT_EQ(readFile(path), "sub-1080");
  EXPECT_TRUE(site.requests().empty());  // nothing was fetched
  EXPECT_TRUE(app().downloads().copy().empty());
  EXPECT_EQ(history().size(), 1u);
  auto logs = test::logMessages(t);
  EXPECT_NE(std::ranges::find(logs, "Download already finished: Night Train 1080p Sub [Lumaro]"),
            logs.end());
  {
    std::lock_guard lock(noticesMutex);
    // The only notice is "already_downloaded" with the file's title.
    EXPECT_EQ(notices,
              (std::vector<std::string>{
                  R"({"kind":"already_downloaded","title":"Night Train 1080p Sub [Lumaro]"})"}));
  }

  // Deleting the entry first makes room for a fresh download.
  action("delete", history()[0].ID);
  EXPECT_FALSE(std::filesystem::exists(path));
  site.reply("/films/Night.Train.2021.1080p.mkv",
             SiteReply::text("sub-1080 v2", "video/x-matroska"));
  action("start", "7", "1080p (Subtitle)");
  waitForDownloads();
  EXPECT_EQ(readFile(path), "sub-1080 v2");
}

// A file already at the target path with no row is resumed from its length: "sub-" is 4 bytes, so
// the request asks from byte 4 and the rest is appended.
TEST_F(DownloadActionsTest, APartialFileNoDownloadOwnsIsResumed) {
  const auto path = drive() / "Lumaro" / "Drama" / "Movies" / "Night Train 1080p Sub [Lumaro].mkv";
  std::filesystem::create_directories(path.parent_path());
  struct Case {
    const char* name;
    std::string partial;              // left by a download the program never finished
    std::vector<std::string> ranges;  // the Range header of each request for the film
  } cases[] = {
      {"a part is resumed where it ends", "sub-", {"bytes=4-"}},
      {"a whole file is taken as finished", "sub-1080", {"bytes=8-"}},
      {"a longer file is another one: the whole file replaces it",
       "some other film",
       {"bytes=15-", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // History is cleared so the "already finished" check does not stop the next case.
    app().store().with([](store::StoreState& s) { s.history = {}; });
    writeFile(path, c.partial);
    site.clearLog();
    action("start", "7", "1080p (Subtitle)");
    waitForDownloads();
    EXPECT_EQ(readFile(path), "sub-1080");
    std::vector<std::string> ranges;
    for (const auto& request : site.requests()) {
      if (request.path == "/films/Night.Train.2021.1080p.mkv")
        ranges.push_back(request.header("range"));
    }
    EXPECT_EQ(ranges, c.ranges);
    auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Filepath, path.string());
  }
}

// A history entry and a failed row name the same file; the file is removed only once no row or
// entry names it.
TEST_F(DownloadActionsTest, DeletingOneRowKeepsAFileAnotherRowNames) {
  const std::string shared = (drive() / "shared.mkv").string();
  std::filesystem::create_directories(drive());
  writeFile(shared, "finished film");
  app().store().with([&](store::StoreState& s) {
    s.history.append(store::HistoryItem{.ID = "0000000a", .Title = "Film", .Filepath = shared});
  });
  app().downloads().with([&](std::map<std::string, DownloadItem>& items) {
    DownloadItem failed;
    failed.ID = "0000000b";
    failed.Title = "Film";
    failed.Path = shared;
    failed.Status = kStatusFailed;
    items.emplace(failed.ID, failed);
  });

  action("delete", "0000000b");  // the failed row goes, the finished film stays
  EXPECT_TRUE(app().downloads().copy().empty());
  EXPECT_EQ(readFile(shared), "finished film");
  action("delete", "0000000a");  // the last row naming it takes the file with it
  EXPECT_TRUE(history().empty());
  EXPECT_FALSE(std::filesystem::exists(shared));
}

}  // namespace
}  // namespace lumaro::downloads
