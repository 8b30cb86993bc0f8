/*
 * Checks that DownloadsAnswerCache.answer always equals the answer downloadsAnswer builds fresh.
 * It covers every kind of edit to the history or the active downloads, files vanishing or
 * returning on disk, and writers on other threads. The fixture edits history and downloads through
 * the same locked with() calls the program uses, then polls the cache. Where the cache follows the
 * disk on a task of its own, the test polls until the answer catches up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "bridge/answers.h"
#include "bridge/downloads_answer_cache.h"
#include "core/json/json.h"
#include "support/test_context.h"

namespace lumaro::bridge {
namespace {

using namespace std::chrono_literals;
using test::TestContext;
using test::writeFile;

class DownloadsAnswerCacheTest : public ::testing::Test {
 protected:
  // Creates a one-byte file under home. History entries need an existing file to be listed, as the
  // second test shows by removing one.
  std::string file(const std::string& name) {
    std::string path = (t.home() / name).string();
    writeFile(path, "x");
    return path;
  }
  void addHistory(store::HistoryItem item) {
    t.app().store().with([&](store::StoreState& s) { s.history.append(std::move(item)); });
  }
  void changeHistory(const std::function<void(std::vector<store::HistoryItem>&)>& change) {
    t.app().store().with([&](store::StoreState& s) { change(s.history.items); });
  }
  // Polls until `wanted` holds of the cached answer; the presence of files is re-checked on a
  // task of its own, so the answer follows a file's coming and going a little later.
  bool eventually(DownloadsAnswerCache& cache,
                  const std::function<bool(const std::string&)>& wanted) {
    // Polls every 5 ms for up to 20 seconds. It returns false only if the cache never reaches the
    // wanted answer in that time.
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
      if (wanted(cache.answer(t.app()))) return true;
    }
    return false;
  }
  TestContext t;
};

TEST_F(DownloadsAnswerCacheTest, FollowsEveryChangeOfTheHistoryAndTheActiveDownloads) {
  std::filesystem::create_directories(t.home() / ".lumaro_covers");
  const std::string cover = (t.home() / ".lumaro_covers" / "c.jpg").string();
  writeFile(cover, "JPG");
  addHistory({.ID = "a", .Title = "A", .Filepath = file("a"), .Date = "2026-01-01 00:00:00"});
  addHistory({.ID = "b", .Title = "B", .Filepath = file("b"), .Date = "2026-02-01 00:00:00"});
  // Built with the default argument, unlike the 0ms caches below.
  DownloadsAnswerCache cache;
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
         t.app().downloads().with([](auto& items) {
           items["d"] = downloads::DownloadItem{.ID = "d", .Status = "downloading"};
         });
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
  // Each step is applied cumulatively, on top of the previous ones.
  for (const Step& step : steps) {
    step.change();
    // A fresh answer is the truth the kept one must match, poll after poll.
    const std::string fresh = downloadsAnswer(t.app());
    EXPECT_EQ(cache.answer(t.app()), fresh) << step.what;
    EXPECT_EQ(cache.answer(t.app()), fresh) << step.what << ", polled again";
  }
  // With no rows and an empty history, the answer is an empty JSON array.
  EXPECT_EQ(cache.answer(t.app()), "[]");
}

TEST_F(DownloadsAnswerCacheTest, AFileThatGoesOrComesBackIsFollowedWithoutAHistoryChange) {
  const std::string film = file("film.mkv");
  addHistory({.ID = "f", .Filepath = film});
  addHistory({.ID = "g", .Filepath = file("other.mkv")});
  // 0ms is given so a file's removal or return is picked up without a long wait.
  DownloadsAnswerCache cache(0ms);
  // Pulls the ids out of an answer in order, so the test can compare which entries are listed.
  auto ids = [](const std::string& answer) {
    std::vector<std::string> out;
    for (const Json& item : Json::parse(answer))
      out.push_back(item["id"].get<std::string>());
    return out;
  };
  ASSERT_EQ(ids(cache.answer(t.app())), (std::vector<std::string>{"f", "g"}));
  // Removes the file without touching the history; only the presence check can notice.
  std::filesystem::remove(film);
  EXPECT_TRUE(eventually(cache, [&](const std::string& answer) {
    return ids(answer) == std::vector<std::string>{"g"};
  }));
  writeFile(film, "back");
  // The returning entry takes its old place, before g, since the history order never changed.
  EXPECT_TRUE(eventually(cache, [&](const std::string& answer) {
    return ids(answer) == std::vector<std::string>{"f", "g"};
  }));
}

TEST_F(DownloadsAnswerCacheTest, PollsWhileDownloadsAndTheHistoryChangeOnOtherThreads) {
  DownloadsAnswerCache cache(0ms);
  std::atomic<bool> done = false;
  // Rewrites one download row's progress without pause until told to stop, so the map changes
  // between and during polls.
  std::thread downloadsThread([&] {
    for (int i = 0; !done; ++i) {
      t.app().downloads().with([&](auto& items) {
        auto& item = items["d"];
        item.ID = "d";
        item.Status = "downloading";
        item.Progress = i % 100;
      });
    }
  });
  // Appends 200 entries, each with its own file, so every one stays listed.
  std::thread historyThread([&] {
    for (int i = 0; i < 200; ++i) {
      const std::string id = "h" + std::to_string(i);
      addHistory({.ID = id, .Filepath = file(id)});
    }
  });
  std::size_t lastSize = 0;
  // A parsed answer must always be a whole array. Its size never shrinks, since entries are only
  // added and the download row never leaves.
  for (int poll = 0; poll < 300; ++poll) {
    Json answer = Json::parse(cache.answer(t.app()));
    ASSERT_TRUE(answer.is_array());
    ASSERT_GE(answer.size(), lastSize);  // entries are only added, the download stays
    lastSize = answer.size();
  }
  historyThread.join();
  // Set only after the history thread ends, so the download row kept changing through all the
  // history appends.
  done = true;
  downloadsThread.join();
  EXPECT_EQ(cache.answer(t.app()), downloadsAnswer(t.app()));
  // 201 is the 200 history entries plus the one download row.
  EXPECT_EQ(Json::parse(cache.answer(t.app())).size(), 201u);
}

}  // namespace
}  // namespace lumaro::bridge
