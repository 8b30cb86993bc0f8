// Many downloads finishing at the same moment while the user pins, deletes and changes settings:
// every finished download is in the history file afterwards, and the file is the list in memory.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bridge/answers.h"
#include "core/app/app_context.h"
#include "core/store/history.h"
#include "core/store/store_file.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro {
namespace {

using namespace std::chrono_literals;

// Sixteen downloads end together; the file should then hold 16 + 4 old rows - 1 deleted = 19 rows.
constexpr int kDownloads = 16;

// Holds every answer until `count` requests have arrived, then lets them all go at once.
class Gate {
 public:
  explicit Gate(int count) : left_(count) {}
  // Each request takes one place; the last one to arrive wakes every waiter. The 20 s timeout
  // frees the waiters if fewer than count requests ever come, so a hang turns into a failing
  // assertion.
  void arriveAndWait() {
    std::unique_lock lock(mutex_);
    if (--left_ <= 0) opened_.notify_all();
    opened_.wait_for(lock, 20s, [&] { return left_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  // Places still missing; the predicate checks <= 0, so arrivals beyond count also pass at once.
  int left_;
};

TEST(CompletionRaceTest, DownloadsFinishingTogetherAreAllInTheHistoryFile) {
  // Four rounds, as one run of a race may not meet the bad interleaving.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::TestSite site;
    test::TestContext t;
    t.app().loadStores();
    const std::string drive = (t.home() / "drive").string();
    std::filesystem::create_directories(drive);
    t.app().store().with([&](store::StoreState& s) {
      s.config.downloadDrive = drive;
      // Rows of earlier days for the user to pin and delete meanwhile.
      for (int i = 0; i < 4; ++i) {
        const auto file = t.home() / ("old" + std::to_string(i) + ".mkv");
        test::writeFile(file, "old");
        // Their IDs run from "00000000" to "00000003".
        s.history.append(
            {.ID = "0000000" + std::to_string(i), .Title = "Old", .Filepath = file.string()});
      }
    });
    Gate gate(kDownloads);
    // Each episode request blocks here, so no download finishes until all sixteen are in flight.
    site.routePrefix("/ep/", [&](const test::SiteRequest&) {
      gate.arriveAndWait();
      return test::SiteReply::text(std::string(4096, 'e'), "video/x-matroska");
    });
    auto noOpen = [](const std::string&) {};
    for (int i = 1; i <= kDownloads; ++i) {
      const std::string link = site.url("/ep/The.Show.S01E" + std::string(i < 10 ? "0" : "") +
                                        std::to_string(i) + ".mkv");
      ASSERT_EQ(bridge::downloadActionAnswer(t.app(), "start", "series__show", link, noOpen),
                R"({"status":"ok"})");
    }
    std::atomic<bool> done = false;
    std::thread user([&] {
      const std::vector<std::string> drives = {t.home().path().string(), drive};
      // Pins and unpins rows 0 to 2 and switches the theme, saving settings and history over and
      // over while downloads complete. Row 3 is deleted once, at the sixth pass.
      for (int i = 0; !done; ++i) {
        const std::string id = "0000000" + std::to_string(i % 3);
        (void)bridge::downloadActionAnswer(t.app(), i % 2 ? "pin" : "unpin", id, "", noOpen);
        (void)bridge::settingsAnswer(
            t.app(), i % 2 ? R"({"theme":"ocean"})" : R"({"theme":"dark"})", drives);
        if (i == 5) (void)bridge::downloadActionAnswer(t.app(), "delete", "00000003", "", noOpen);
        std::this_thread::sleep_for(100us);
      }
    });
    // done is set only after the downloads are idle, so the user keeps saving through every
    // completion.
    ASSERT_TRUE(t.app().tasks().waitIdleFor(60s, "download"));
    done = true;
    user.join();
    // Flushes the queued writes so the file read next is the final one.
    t.app().writers().flush();

    auto file = store::readStoreJSON(t.app().files().history());
    ASSERT_TRUE(file);
    const auto stored = store::historyItemsFromJSON(*file);
    const auto memory = t.app().store().with([](const store::StoreState& s) { return s.history; });
    // The rows and their order on disk match the list in memory.
    EXPECT_EQ(stored, memory.items);
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(kDownloads) + 3);
    // Each finished download has left the active list.
    EXPECT_TRUE(t.app().downloads().copy().empty());

    // And a restart lists them all.
    app::AppOptions options;
    options.home = t.home().path();
    options.logSink = [](std::string_view) {};
    // A new context on the same home reads the stores only from disk.
    app::AppContext next(std::move(options));
    next.loadStores();
    EXPECT_EQ(next.store().with([](const store::StoreState& s) { return s.history.items.size(); }),
              static_cast<std::size_t>(kDownloads) + 3);
  }
}

}  // namespace
}  // namespace lumaro
