// Kills the program at random moments while it downloads a throttled file, starts it again and
// retries, until the download finishes: the finished file is byte-identical every time, also
// when the file on the server was replaced by another one of the same size while the program
// was down (the resume names the old one in If-Range and gets the new one whole). Once over one
// connection, once in segments over four (the part file and its ranges in the active file).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "core/store/store_file.h"
#include "faults/fault_seed.h"
#include "faults/reporting_child.h"
#include "support/temp_dir.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::downloads {
namespace {

using test::SiteReply;
using test::SiteRequest;

std::string randomBytes(std::size_t size, std::mt19937& random) {
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

// The one file in the download folder, or empty when there is none or more than one.
std::filesystem::path onlyDownloadedFile(const std::filesystem::path& drive) {
  std::filesystem::path found;
  int count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(drive, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) {
      found = it->path();
      ++count;
    }
  }
  return count == 1 ? found : std::filesystem::path();
}

// Whether the active file's one download is fetched in segments and has bytes still to fetch.
bool segmentsUnfinished(const Json& active, std::size_t size) {
  if (active.size() != 1 || !active[0].contains("segments")) return false;
  std::size_t done = 0;
  for (const Json& range : active[0]["segments"])
    done += range[2].get<std::size_t>();
  return done < size;
}

void killAndRetry(bool segmented) {
  constexpr int kRounds = 6;
  constexpr int kMaxKillsPerRound = 25;
  constexpr std::size_t kSize = 6 * 1048576 + 321;
  const std::uint32_t seed = test::faultSeed("DownloadKillTest");
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  test::TempDir served;
  const std::string bodies[2] = {randomBytes(kSize, random), randomBytes(kSize, random)};
  const std::string etags[2] = {"\"film-v1\"", "\"film-v2\""};
  // The two versions of the film on the server.
  const char* const versionNames[2] = {"v0", "v1"};
  auto versionFile = [&](int v) { return served / versionNames[v]; };
  for (int v = 0; v < 2; ++v)
    test::writeFile(versionFile(v), bodies[v]);
  std::atomic<int> version{0};
  test::TestSite site;
  site.route("/film.mkv", [&](const SiteRequest&) {
    int v = version.load();
    SiteReply reply = SiteReply::file(versionFile(v), "video/x-matroska");
    reply.header("ETag", etags[v]);
    // About a second for the whole file, over one connection or four.
    reply.bytesPerSecond = segmented ? 3 * 1048576 / 2 : 6 * 1048576;
    return reply;
  });

  // Mostly kills anywhere in the transfer; now and then one in the first milliseconds, while
  // the stores load, the item is registered or the request is on its way.
  std::uniform_int_distribution<int> early(0, 30);
  std::uniform_int_distribution<int> anywhere(0, 900);
  int midTransferKills = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    version = 0;
    // Every other round the server's file is replaced while the program is down.
    const bool replaceOnServer = round % 2 == 1;
    test::TempDir home;
    const auto drive = home.path() / "drive";
    const auto activeFile = home.path() / ".lumaro_downloads_active.json";
    bool finished = false;
    for (int life = 0; !finished; ++life) {
      std::vector<std::string> args = {home.path().string(), site.url("/film.mkv")};
      if (segmented) args.push_back("segments");
      test::ReportingChild runner = test::spawnReportingChild(LUMARO_DOWNLOAD_RUNNER_PATH, args);
      ASSERT_TRUE(test::awaitReport(runner)) << "the runner did not start";
      const bool kill = life < kMaxKillsPerRound;
      if (kill) {
        int ms = random() % 4 == 0 ? early(random) : anywhere(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ::kill(runner.pid, SIGKILL);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(runner.pid, &status, 0), runner.pid);
      if (WIFEXITED(status)) {
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the download ended failed, life " << life;
        finished = true;
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

      // Whatever the moment of the kill, the active file is whole.
      if (std::filesystem::exists(activeFile)) {
        auto parsed = store::readStoreJSON(activeFile);
        ASSERT_TRUE(parsed && parsed->is_array()) << "a torn active downloads file";
        EXPECT_LE(parsed->size(), 1u);
        std::filesystem::path partial = onlyDownloadedFile(drive);
        bool cutShort = segmented ? segmentsUnfinished(*parsed, kSize)
                                  : parsed->size() == 1 && !partial.empty() &&
                                        std::filesystem::file_size(partial) > 0 &&
                                        std::filesystem::file_size(partial) < kSize;
        if (cutShort) {
          ++midTransferKills;
          if (replaceOnServer) version = 1;
        }
      }
    }

    const int v = version.load();
    std::filesystem::path file = onlyDownloadedFile(drive);
    ASSERT_FALSE(file.empty()) << "not exactly one file in the download folder";
    EXPECT_TRUE(test::readFile(file) == bodies[v]) << "the finished file differs, version " << v;
    auto active = store::readStoreJSON(activeFile);
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(*active, Json::array()) << "the finished download is still in the active file";
    if (::testing::Test::HasFailure()) break;
  }

  // The kills really cut transfers short, and resumes named the file they continued.
  EXPECT_GE(midTransferKills, kRounds);
  std::size_t conditional = 0;
  for (const SiteRequest& request : site.requests()) {
    if (!request.hasHeader("range")) continue;
    EXPECT_TRUE(request.header("if-range") == etags[0] || request.header("if-range") == etags[1])
        << "a resume without the file's validator";
    ++conditional;
  }
  EXPECT_GT(conditional, 0u);
}

TEST(DownloadKillTest, KilledAndRetriedDownloadsFinishByteIdentical) {
  killAndRetry(false);
}

TEST(DownloadKillTest, KilledAndRetriedSegmentedDownloadsFinishByteIdentical) {
  killAndRetry(true);
}

}  // namespace
}  // namespace lumaro::downloads
