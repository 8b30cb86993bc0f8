// Kills a process that saves the settings, the history and the favourites in a loop, at random
// moments, again and again: every store file must always parse and hold one whole generation,
// never a torn one, and never an older one than before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "core/app/app_context.h"
#include "core/store/favorites.h"
#include "core/store/history.h"
#include "core/store/settings.h"
#include "core/store/store_file.h"
#include "faults/fault_seed.h"
#include "faults/reporting_child.h"
#include "faults/store_generation.h"
#include "support/temp_dir.h"

namespace lumaro::store {
namespace {

using namespace std::chrono_literals;

using Saver = test::ReportingChild;

Saver spawnSaver(const std::filesystem::path& home) {
  return test::spawnReportingChild(LUMARO_STORE_SAVER_PATH, {home.string()});
}

// The generation each file holds (0: not written yet), after checking that it is whole.
struct Generations {
  long long settings = 0, history = 0, favorites = 0;
};

// The id the saver gives entry `i` of generation `g`: "h12-3" for a history entry.
std::string entryId(char kind, long long g, std::size_t i) {
  std::string id(1, kind);
  id += std::to_string(g);
  id += '-';
  id += std::to_string(i);
  return id;
}

Generations checkFiles(const std::filesystem::path& home) {
  Generations found;
  app::AppOptions options;
  options.home = home;
  options.logSink = [](std::string_view) {};
  app::AppContext ctx(std::move(options));

  const std::filesystem::path files[] = {ctx.configPath(), ctx.files().history(),
                                         ctx.files().favorites()};
  for (const auto& file : files) {
    if (!std::filesystem::exists(file)) continue;
    EXPECT_TRUE(readStoreJSON(file).has_value()) << file << " does not parse";
  }
  ctx.loadStores();

  Config config = ctx.store().with([](const store::StoreState& s) { return s.config; });
  if (std::filesystem::exists(ctx.configPath())) {
    long long g = found.settings = test::generationOf(config);
    EXPECT_GT(g, 0) << "settings without a generation: theme " << config.theme;
    EXPECT_EQ(config.language, "lang-" + std::to_string(g));
    EXPECT_EQ(config.downloadDrive, (home / ("drive-" + std::to_string(g))).string());
    EXPECT_EQ(config.animeMode, g % 2 == 0);
    EXPECT_EQ(config.iranMode, g % 3 == 0);
  }

  auto history = ctx.store().with([](const store::StoreState& s) { return s.history.items; });
  if (std::filesystem::exists(ctx.files().history())) {
    EXPECT_FALSE(history.empty()) << "an empty history file";
    if (!history.empty()) {
      long long g = found.history = std::stoll(history[0].ID.substr(1));
      EXPECT_EQ(history.size(), test::historyCount(g));
      for (std::size_t i = 0; i < history.size(); ++i) {
        EXPECT_EQ(history[i].ID, entryId('h', g, i));
        EXPECT_EQ(history[i].Title, test::entryText(g, i));
      }
    }
  }

  auto favorites = ctx.favorites().with([](const std::vector<FavoriteItem>& list) { return list; });
  if (std::filesystem::exists(ctx.files().favorites())) {
    EXPECT_FALSE(favorites.empty()) << "an empty favourites file";
    if (!favorites.empty()) {
      long long g = found.favorites = favorites[0].AddedAt;
      EXPECT_EQ(favorites.size(), test::favoritesCount(g));
      for (std::size_t i = 0; i < favorites.size(); ++i) {
        EXPECT_EQ(favorites[i].ID, entryId('f', g, i));
        EXPECT_EQ(favorites[i].Title, test::entryText(g, i));
        EXPECT_EQ(favorites[i].AddedAt, g);
      }
    }
  }
  return found;
}

TEST(StoreKillTest, KilledSaversLeaveEveryFileWholeAndNeverOlder) {
  constexpr int kKills = 200;
  const std::uint32_t seed = test::faultSeed("StoreKillTest");
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Mostly very short lives, so kills land in every phase of a save; now and then a longer
  // one so each file sees many whole rounds.
  std::uniform_int_distribution<int> shortLife(0, 3000);
  std::uniform_int_distribution<int> longLife(3000, 20000);

  // Several homes, each with its own saver: while one is killed and checked, the others start,
  // so the slow part (starting a process) overlaps.
  constexpr int kLanes = 4;
  struct Lane {
    test::TempDir home;
    Saver saver;
    Generations last;
    // A saver still running (after a failed check) is stopped before its home goes.
    ~Lane() {
      if (saver.ready >= 0) ::close(saver.ready);
      if (saver.pid > 0 && ::kill(saver.pid, SIGKILL) == 0) ::waitpid(saver.pid, nullptr, 0);
    }
  } lanes[kLanes];
  for (auto& lane : lanes)
    lane.saver = spawnSaver(lane.home.path());
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    Lane& lane = lanes[kill % kLanes];
    const bool saving = test::awaitReport(lane.saver);
    const pid_t pid = lane.saver.pid;
    ASSERT_TRUE(saving) << "the saver did not start";
    int life = random() % 8 == 0 ? longLife(random) : shortLife(random);
    std::this_thread::sleep_for(std::chrono::microseconds(life));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    lane.saver = {};
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the saver ended by itself, status " << status;

    Generations now = checkFiles(lane.home.path());
    EXPECT_GE(now.settings, lane.last.settings);
    EXPECT_GE(now.history, lane.last.history);
    EXPECT_GE(now.favorites, lane.last.favorites);
    lane.last = now;
    if (::testing::Test::HasFailure()) break;
    if (kill + kLanes < kKills) lane.saver = spawnSaver(lane.home.path());
  }
  const test::TempDir& home = lanes[0].home;
  const Generations& last = lanes[0].last;

  // The saver got through whole rounds, so the checks above saw real files.
  EXPECT_GT(last.favorites, 0);
  std::cout << "StoreKillTest: reached generation " << last.settings << std::endl;

  // Kills between creating and renaming a temporary file leave it behind; once they are old, the
  // next start removes them and keeps the store files.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : std::filesystem::directory_iterator(home.path()))
    std::filesystem::last_write_time(entry.path(), old);
  app::AppOptions options;
  options.home = home.path();
  options.logSink = [](std::string_view) {};
  app::AppContext(std::move(options)).loadStores();
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(home.path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".lumaro_config.json", ".lumaro_downloads_history.json",
                                            ".lumaro_favorites.json"}));
}

}  // namespace
}  // namespace lumaro::store
