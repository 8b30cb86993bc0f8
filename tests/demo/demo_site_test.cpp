#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/json/json.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

extern char** environ;

namespace lumaro::test {
namespace {

namespace fs = std::filesystem;

// The demo catalogue server as scripts/run starts it, read by the real catalogue readers and
// download engine through lumaro-cli, one process per call over one home folder.
class DemoSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path envFile = dir / "demo.env";
    std::vector<std::string> args = {
        LUMARO_DEMO_SITE_PATH, "--cache", LUMARO_DEMO_CACHE_DIR, "--env-file", envFile.string(),
        "--large-size",        "1"};
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its assignments are read from the file; its standard output would only clutter the log.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    // The file appears once every site listens; making the media the first time takes seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(envFile) && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      ASSERT_EQ(waitpid(pid_, &status, WNOHANG), 0) << "the demo site ended early";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(envFile)) << "the demo site did not start";
    std::ifstream in(envFile);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("export ", 0) == 0) env_ += " " + line.substr(7);  // NAME='value'
    }
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "the demo site did not stop cleanly";
    }
  }

  // The lines of one lumaro-cli run, each parsed as JSON.
  std::vector<Json> cli(const std::string& args) {
    CommandResult result = runCommand("env HOME=" + shellQuote(home.path().string()) + env_ + " " +
                                      LUMARO_CLI_PATH + " " + args);
    EXPECT_EQ(result.exitCode, 0) << args << "\n" << result.err;
    std::vector<Json> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      auto parsed = parseJSON(result.out.substr(start, end - start));
      lines.push_back(parsed ? *parsed : Json("unparsable"));
    }
    return lines;
  }

  TempDir dir, home;
  pid_t pid_ = 0;
  std::string env_;
};

TEST_F(DemoSiteTest, CatalogueBrowsesDetailsDownloadsAndAnnouncesAnUpdate) {
  // First page of everything: five films then five series, three pages in all.
  auto browse = cli("vexBrowse r1 1 ''");
  ASSERT_EQ(browse.size(), 2u);
  const Json& page = browse[1];
  ASSERT_EQ(page["movies"].size(), 10u) << page.dump();
  EXPECT_EQ(page["total_pages"], 3);
  EXPECT_EQ(page["movies"][0]["id"], "101");
  EXPECT_EQ(page["movies"][0]["score"], "IMDB: 7.8");
  EXPECT_TRUE(page["movies"][0]["image"].get<std::string>().ends_with(".png"));
  EXPECT_EQ(page["movies"][5]["id"], "series__harbour-lights");
  EXPECT_EQ(page["movies"][5]["is_series"], true);

  // The last page of a genre listing.
  auto drama = cli("vexBrowse r2 2 drama").at(1);
  EXPECT_EQ(drama["page"], 2);
  EXPECT_FALSE(drama["movies"].empty());

  // A film: dubbed and subtitled files in several qualities, Persian metadata.
  auto detail = cli("vexDetail r3 101").at(1);
  EXPECT_EQ(detail["title"], "Quiet Harbour (2023)");
  EXPECT_EQ(detail["has_dubbed"], true);
  EXPECT_EQ(detail["has_subtitle"], true);
  for (const char* quality : {"2160p", "1080p", "720p", "480p"})
    EXPECT_TRUE(detail["downloads"]["dubbed"].contains(quality)) << quality;
  EXPECT_EQ(detail["downloads"]["subtitle"].size(), 2u);
  EXPECT_EQ(detail["genres"], Json::parse(R"(["درام","معمایی"])"));
  EXPECT_FALSE(detail["country"].get<std::string>().empty());
  EXPECT_FALSE(detail["duration"].get<std::string>().empty());

  // Its 720p file downloads whole, byte for byte the served video.
  std::string link = detail["downloads"]["dubbed"]["720p"];
  auto download = cli("vexDownloadAction start 101 " + shellQuote(link) + " --wait-downloads");
  ASSERT_EQ(download.size(), 2u);
  ASSERT_EQ(download[1].size(), 1u) << download[1].dump();
  EXPECT_EQ(download[1][0]["status"], "completed");
  fs::path saved = download[1][0]["filepath"].get<std::string>();
  EXPECT_TRUE(saved.string().starts_with(home.path().string()));
  EXPECT_EQ(readFile(saved), readFile(fs::path(LUMARO_DEMO_CACHE_DIR) / "demo.mp4"));

  // The update page announces a newer version.
  auto update = cli("vexCheckUpdate u1").at(1);
  EXPECT_EQ(update["updateNeeded"], true);
  EXPECT_EQ(update["latestVersion"], "3.5.0");
}

}  // namespace
}  // namespace lumaro::test
