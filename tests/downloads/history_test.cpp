/*
 * Tests loading and saving the download history file, and building the downloads list the page is
 * sent. History tests write a JSON file, call loadStores, read the items back through the store,
 * and compare what saveHistory writes. List tests use a fixture that fills the store's history and
 * the active downloads map, then check the order and the JSON records from downloadsList and
 * downloadsAnswer. DownloadsAnswerCache tests check that the cache's kept answer matches a freshly
 * built one after every change, including files vanishing and changes made from other threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "bridge/answers.h"
#include "bridge/downloads_answer_cache.h"
#include "bridge/script_literal.h"
#include "core/app/app_context.h"
#include "core/downloads/download_list.h"
#include "core/store/history.h"
#include "support/test_context.h"

namespace lumaro::downloads {
namespace {

using test::readFile;
using test::TestContext;
using test::writeFile;
using namespace std::chrono_literals;

// Returns the items by value from inside store().with, so the test holds its own vector once the
// callback ends.
std::vector<store::HistoryItem> history(app::AppContext& app) {
  return app.store().with([](const store::StoreState& s) { return s.history.items; });
}

TEST(DownloadHistoryTest, FileFormatRoundTripKeepsEveryField) {
  TestContext t;
  const std::string film = (t.home() / "film.mkv").string();
  writeFile(film, "x");
  // The text has exactly the form saveHistory writes: two-space indentation, <, > and & left
  // unescaped, and the empty cover kept. The byte comparison at the end therefore needs an exact
  // round trip.
  const std::string text =
      "[\n  {\n    \"id\": \"0a1b2c3d\",\n    \"title\": \"Film <1080p> & Co\",\n"
      "    \"genre\": \"Drama\",\n    \"type\": \"movie\",\n    \"filepath\": \"" +
      film +
      "\",\n    \"date\": \"2026-12-13 21:53:57\",\n    \"cover\": \"\",\n"
      "    \"pinned\": true,\n    \"pinned_at\": 1765662837000000000\n  }\n]";
  writeFile(t.app().files().history(), text);
  // The film file was created first because loading drops entries whose filepath does not exist,
  // as the shapes test shows.
  t.app().loadStores();
  auto items = history(t.app());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Genre, "Drama");
  EXPECT_EQ(items[0].Type, "movie");
  EXPECT_EQ(items[0].PinnedAt, 1765662837000000000);
  (void)store::saveHistory(t.app().store(), t.app().writers().history).wait();
  EXPECT_EQ(readFile(t.app().files().history()), text);
}

TEST(DownloadHistoryTest, LoadingFilesOfEveryShape) {
  // An empty savedAs skips the save check. A load that yields nothing saves as null, but a list
  // that becomes empty because its files are gone saves as [].
  struct Case {
    const char* name;
    std::string file;  // "$F" stands for an existing file, "$G" for a missing one
    std::vector<std::string> ids;
    std::string savedAs;  // what an unchanged list is written back as
  } cases[] = {
      {"no file", "", {}, "null"},
      {"null", "null", {}, "null"},
      {"empty array", "[]", {}, "null"},
      {"byte-order mark", "\xEF\xBB\xBF[{\"id\":\"a\",\"filepath\":\"$F\"}]", {"a"}, ""},
      {"missing files dropped, order kept",
       R"([{"id":"a","filepath":"$F"},{"id":"b","filepath":"$G"},{"id":"c","filepath":"$F"}])",
       {"a", "c"},
       ""},
      {"all files gone: an emptied list", R"([{"id":"b","filepath":"$G"}])", {}, "[]"},
      {"wrong types and non-objects tolerated",
       R"([{"id":"a","filepath":"$F","pinned":"yes","pinned_at":1.5,"title":7},5,null])",
       {"a"},
       ""},
      {"not JSON", "[{\"id\":", {}, "null"},
      {"an object, not a list", R"({"id":"a","filepath":"$F"})", {}, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestContext t;
    const std::string existing = (t.home() / "f.mkv").string();
    writeFile(existing, "x");
    // The placeholders are replaced before writing, so each case points into this context's own
    // home folder.
    std::string file = std::regex_replace(c.file, std::regex("\\$F"), existing);
    file = std::regex_replace(file, std::regex("\\$G"), (t.home() / "gone.mkv").string());
    // For the "no file" case nothing is written, so the history file is absent when loadStores
    // runs.
    if (!file.empty()) writeFile(t.app().files().history(), file);
    t.app().loadStores();
    std::vector<std::string> ids;
    for (const auto& item : history(t.app()))
      ids.push_back(item.ID);
    EXPECT_EQ(ids, c.ids);
    if (!c.file.empty()) {
      EXPECT_EQ(readFile(t.app().files().history()), file);  // not rewritten by a load
    }
    if (!c.savedAs.empty()) {
      (void)store::saveHistory(t.app().store(), t.app().writers().history).wait();
      EXPECT_EQ(readFile(t.app().files().history()), c.savedAs);
    }
  }
}

// Appending and then clearing makes the list emptied rather than never loaded, which is why "[]"
// is expected here instead of "null".
TEST(DownloadHistoryTest, EmptiedListIsWrittenAsEmptyArrayAndDatesHaveTheirForm) {
  TestContext t;
  t.app().store().with([](store::StoreState& s) {
    s.history.append(store::HistoryItem{.ID = "a"});
    s.history.items.clear();
  });
  (void)store::saveHistory(t.app().store(), t.app().writers().history).wait();
  EXPECT_EQ(readFile(t.app().files().history()), "[]");
  // historyDate uses the YYYY-MM-DD HH:MM:SS form that the date fields in the file use.
  EXPECT_TRUE(std::regex_match(store::historyDate(std::chrono::system_clock::now()),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

TEST(DownloadHistoryTest, UnwritableFileKeepsTheListInMemory) {
  TestContext t;
  // A directory at the history path makes the save fail. The test checks that the failure neither
  // clears the in-memory list nor replaces the directory.
  std::filesystem::create_directory(
      t.app().files().history());  // a folder where the file should be
  t.app().store().with(
      [](store::StoreState& s) { s.history.append(store::HistoryItem{.ID = "a"}); });
  (void)store::saveHistory(t.app().store(), t.app().writers().history).wait();
  EXPECT_EQ(history(t.app()).size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(t.app().files().history()));
}

class DownloadListTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name) {
    std::string path = (t.home() / name).string();
    writeFile(path, "x");
    return path;
  }
  void addHistory(store::HistoryItem item) {
    t.app().store().with([&](store::StoreState& s) { s.history.append(std::move(item)); });
  }
  // A negative startedSecondsAgo leaves startedAt unset, which stands for a download that has had
  // no response yet.
  void addActive(const std::string& id, const std::string& status, int startedSecondsAgo) {
    DownloadItem item;
    item.ID = id;
    item.Title = id;
    item.Status = status;
    if (startedSecondsAgo >= 0) {
      item.startedAt = std::chrono::system_clock::now() - std::chrono::seconds(startedSecondsAgo);
    }
    // Items are keyed by id, so adding an existing id replaces that entry.
    t.app().downloads().with([&](auto& items) { items[id] = item; });
  }
  void changeHistory(const std::function<void(std::vector<store::HistoryItem>&)>& change) {
    t.app().store().with([&](store::StoreState& s) { change(s.history.items); });
  }
  // Polls until `wanted` holds of the cached answer; the presence of files is re-checked on a
  // task of its own, so the answer follows a file's coming and going a little later.
  bool eventually(bridge::DownloadsAnswerCache& cache,
                  const std::function<bool(const std::string&)>& wanted) {
    // Polls every 5 ms until a 20 s deadline. On timeout it returns false, so the EXPECT fails
    // instead of the test hanging.
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
      if (wanted(cache.answer(t.app()))) return true;
    }
    return false;
  }
  // The ids come back in the order downloadsList gives.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& item : downloadsList(t.app().downloadServices()))
      out.push_back(item.ID);
    return out;
  }
  TestContext t;
};

TEST_F(DownloadListTest, NothingGivesAnEmptyArray) {
  t.app().loadStores();
  EXPECT_EQ(bridge::downloadsAnswer(t.app()), "[]");
}

TEST_F(DownloadListTest, ActiveThenPinnedThenByDate) {
  addHistory({.ID = "old", .Filepath = file("1"), .Date = "2026-01-01 10:00:00"});
  addHistory({.ID = "pinnedFirst",
              .Filepath = file("2"),
              .Date = "2026-05-01 10:00:00",
              .Pinned = true,
              .PinnedAt = 100});
  addHistory({.ID = "new", .Filepath = file("3"), .Date = "2026-06-01 10:00:00"});
  addHistory(
      {.ID = "gone", .Filepath = (t.home() / "missing").string(), .Date = "2027-01-01 00:00:00"});
  addHistory({.ID = "pinnedLater",
              .Filepath = file("4"),
              .Date = "2026-02-01 10:00:00",
              .Pinned = true,
              .PinnedAt = 200});
  addHistory({.ID = "tieA", .Filepath = file("5"), .Date = "2026-03-01 10:00:00"});
  addHistory({.ID = "tieB", .Filepath = file("6"), .Date = "2026-03-01 10:00:00"});
  addActive("running", kStatusDownloading, 10);
  addActive("failed", kStatusFailed, 5);
  addActive("waiting", kStatusDownloading, -1);  // no response yet: last among the active

  // Active entries come first, with the later start first: failed (5 s ago) before running (10 s
  // ago), and waiting last because it has no start time. Pinned entries follow, with higher
  // PinnedAt first (200 before 100). Unpinned entries are ordered by date, newest first, and equal
  // dates keep insertion order (tieA, tieB). "gone" is left out despite the latest date because
  // its file is missing.
  EXPECT_EQ(ids(), (std::vector<std::string>{"failed", "running", "waiting", "pinnedLater",
                                             "pinnedFirst", "new", "tieA", "tieB", "old"}));

  // Unpinned, an entry goes back to its date position.
  t.app().store().with([](store::StoreState& s) {
    for (auto& e : s.history.items) {
      // With pinning removed, its date of 2026-02-01 puts it between tieB (03-01) and old (01-01).
      if (e.ID == "pinnedLater") e.Pinned = false, e.PinnedAt = 0;
    }
  });
  // Clearing the active downloads leaves only history in the list.
  t.app().downloads().with([](auto& items) { items.clear(); });
  EXPECT_EQ(ids(),
            (std::vector<std::string>{"pinnedFirst", "new", "tieA", "tieB", "pinnedLater", "old"}));
}

TEST_F(DownloadListTest, RecordsAsThePageSeesThem) {
  std::filesystem::create_directories(t.home() / ".lumaro_covers");
  std::string cover = (t.home() / ".lumaro_covers" / "c 1.png").string();
  writeFile(cover, "PNG");
  addHistory({.ID = "h1",
              .Title = "Done",
              .Genre = "g",
              .Type = "t",
              .Filepath = file("f"),
              .Date = "2026-12-13 21:53:57",
              .Cover = cover});
  addActive("a1", kStatusDownloading, 1);
  t.app().downloads().with([](auto& items) {
    auto& item = items["a1"];
    item.URL = "http://x/f.mkv";
    item.Path = "/p/f.mkv";
    item.Progress = 12.5;
    item.InfoStr = "info";
    item.Downloaded = 10;
    item.TotalSize = 80;
    // pageURL must not appear in the record the page gets, as the expected JSON below shows.
    item.pageURL = "secret-not-sent";
  });
  auto answer = Json::parse(bridge::downloadsAnswer(t.app()));
  // An active record carries live progress and is_active true, but has no filepath, cover or date
  // fields.
  EXPECT_EQ(
      answer[0].dump(),
      R"({"id":"a1","title":"a1","url":"http://x/f.mkv","path":"/p/f.mkv","status":"downloading","progress":12.5,"infoStr":"info","downloaded_bytes":10,"total_size":80,"is_active":true,"pinned":false})");
  EXPECT_EQ(
      answer[1].dump(),
      R"({"id":"h1","title":"Done","url":"","path":"","status":"completed","progress":100.0,"infoStr":"","downloaded_bytes":0,"total_size":0,"is_active":false,"filepath":")" +
          (t.home() / "f").string() +
          R"(","cover":"app://lumaro/covers/c%201.png","pinned":false,"date":"2026-12-13 21:53:57"})");
}

TEST_F(DownloadListTest, KeptAnswerFollowsEveryChangeOfTheHistoryAndTheActiveDownloads) {
  std::filesystem::create_directories(t.home() / ".lumaro_covers");
  const std::string cover = (t.home() / ".lumaro_covers" / "c.jpg").string();
  writeFile(cover, "JPG");
  addHistory({.ID = "a", .Title = "A", .Filepath = file("a"), .Date = "2026-01-01 00:00:00"});
  addHistory({.ID = "b", .Title = "B", .Filepath = file("b"), .Date = "2026-02-01 00:00:00"});
  bridge::DownloadsAnswerCache cache;
  struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"unchanged", [] {}},
      {"an entry appended",
       [&] { addHistory({.ID = "c", .Filepath = file("c"), .Date = "2026-03-01 00:00:00"}); }},
      {"an entry pinned",
       [&] { changeHistory([](auto& items) { items[0].Pinned = true, items[0].PinnedAt = 5; }); }},
      {"a cover given", [&] { changeHistory([&](auto& items) { items[1].Cover = cover; }); }},
      {"a title changed in place",
       [&] { changeHistory([](auto& items) { items[2].Title = "Renamed"; }); }},
      {"a download started",
       [&] {
         t.app().downloads().with(
             [](auto& items) { items["d"] = DownloadItem{.ID = "d", .Status = "downloading"}; });
       }},
      {"its progress moved",
       [&] { t.app().downloads().with([](auto& items) { items["d"].Progress = 42.5; }); }},
      {"an entry deleted", [&] { changeHistory([](auto& items) { items.erase(items.begin()); }); }},
      {"the download gone and the history emptied",
       [&] {
         t.app().downloads().with([](auto& items) { items.clear(); });
         changeHistory([](auto& items) { items.clear(); });
       }},
  };
  // Each step changes state, then polls twice. The second poll checks that a repeated request
  // returns the same answer and not a stale or altered one.
  for (const Step& step : steps) {
    step.change();
    // A fresh answer is the truth the kept one must match, poll after poll.
    const std::string fresh = bridge::downloadsAnswer(t.app());
    EXPECT_EQ(cache.answer(t.app()), fresh) << step.what;
    EXPECT_EQ(cache.answer(t.app()), fresh) << step.what << ", polled again";
    // The page's literal is put together from rows escaped one by one.
    EXPECT_EQ(cache.keptAnswer(t.app())->literal, bridge::jsonStringLiteral(fresh)) << step.what;
  }
  // After the last step, both sources are empty, so the kept answer must be the empty array.
  EXPECT_EQ(cache.answer(t.app()), "[]");
}

TEST_F(DownloadListTest, KeptAnswerAFileThatGoesOrComesBackIsFollowedWithoutAHistoryChange) {
  const std::string film = file("film.mkv");
  addHistory({.ID = "f", .Filepath = film});
  addHistory({.ID = "g", .Filepath = file("other.mkv")});
  bridge::DownloadsAnswerCache cache(0ms);
  // Reads the id of each record in the answer, in order.
  auto listedIds = [](const std::string& answer) {
    std::vector<std::string> out;
    for (const Json& item : Json::parse(answer))
      out.push_back(item["id"].get<std::string>());
    return out;
  };
  ASSERT_EQ(listedIds(cache.answer(t.app())), (std::vector<std::string>{"f", "g"}));
  // Only the file is removed and the history is untouched, so any change in the answer must come
  // from the file re-check.
  std::filesystem::remove(film);
  EXPECT_TRUE(eventually(cache, [&](const std::string& answer) {
    return listedIds(answer) == std::vector<std::string>{"g"};
  }));
  // Once the file is back, "f" must reappear in its earlier place, ahead of "g".
  writeFile(film, "back");
  EXPECT_TRUE(eventually(cache, [&](const std::string& answer) {
    return listedIds(answer) == std::vector<std::string>{"f", "g"};
  }));
}

TEST_F(DownloadListTest, KeptAnswerPollsWhileDownloadsAndTheHistoryChangeOnOtherThreads) {
  bridge::DownloadsAnswerCache cache(0ms);
  std::atomic<bool> done = false;
  std::thread downloadsThread([&] {
    // try_emplace keeps a single download "d" and changes only its progress. The active part of
    // the list therefore stays one entry long while the history grows.
    for (int i = 0; !done; ++i) {
      t.app().downloads().with([&](auto& items) {
        auto& item =
            items.try_emplace("d", DownloadItem{.ID = "d", .Status = "downloading"}).first->second;
        item.Progress = i % 100;
      });
    }
  });
  std::thread historyThread([&] {
    for (int i = 0; i < 200; ++i) {
      std::string id = "h";
      id += std::to_string(i);
      addHistory({.ID = id, .Filepath = file(id)});
    }
  });
  std::size_t lastSize = 0;
  // Polls concurrently with both writers. Since entries are only ever added, each answer must be
  // an array at least as long as the previous one.
  for (int poll = 0; poll < 300; ++poll) {
    Json answer = Json::parse(cache.answer(t.app()));
    ASSERT_TRUE(answer.is_array());
    ASSERT_GE(answer.size(), lastSize);  // entries are only added, the download stays
    lastSize = answer.size();
  }
  // The history thread is joined before stopping the downloads thread, so all 200 entries exist
  // while "d" is still present.
  historyThread.join();
  done = true;
  downloadsThread.join();
  // Once both threads are joined, the kept answer must equal a fresh one: 200 history entries plus
  // the one download gives 201.
  EXPECT_EQ(cache.answer(t.app()), bridge::downloadsAnswer(t.app()));
  EXPECT_EQ(Json::parse(cache.answer(t.app())).size(), 201u);
}

}  // namespace
}  // namespace lumaro::downloads
