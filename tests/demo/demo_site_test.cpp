#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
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
      if (line.rfind("export ", 0) != 0) continue;
      env_ += ' ';
      env_ += line.substr(7);  // NAME='value'
      auto eq = line.find('=');
      std::string value = line.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
      bases_[line.substr(7, eq - 7)] = value;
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
    return outputLines(runCommand("env HOME=" + shellQuote(home.path().string()) + env_ + " " +
                                  LUMARO_CLI_PATH + " " + args),
                       args);
  }

  // One lumaro-cli session (one process, so the detail cache lives across its calls), given one
  // JSON array a call.
  std::vector<Json> session(const std::vector<Json>& calls) {
    std::string input;
    for (const auto& call : calls)
      input += call.dump() + "\n";
    return outputLines(runCommand("env HOME=" + shellQuote(home.path().string()) + env_ + " " +
                                      LUMARO_CLI_PATH + " --session",
                                  input),
                       input);
  }

  std::vector<Json> outputLines(const CommandResult& result, const std::string& what) {
    EXPECT_EQ(result.exitCode, 0) << what << "\n" << result.err;
    std::vector<Json> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      auto parsed = parseJSON(result.out.substr(start, end - start));
      lines.push_back(parsed ? *parsed : Json("unparsable"));
    }
    return lines;
  }

  std::string base(const std::string& name) { return bases_[name]; }

  TempDir dir, home;
  pid_t pid_ = 0;
  std::string env_;
  std::map<std::string, std::string> bases_;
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

TEST_F(DemoSiteTest, IranModeListsTitlesResolvesShortLinksAndDownloadsAnEpisode) {
  const std::string iran = base("LUMARO_IRAN_BASE"), cdn = base("LUMARO_ATTACHMENT_API_BASE");
  const std::string shortLinks = "http://" + base("LUMARO_UPTV_DOWNLOAD_HOST") + "/d/";
  // The readers take a quality from any "720" (or 2160, 1080, 480) in a link, port included.
  for (const auto& [name, value] : bases_)
    for (const char* quality : {"2160", "1080", "720", "480"})
      EXPECT_EQ(value.substr(value.rfind(':')).find(quality), std::string::npos) << name << value;
  cli(R"(vexSettings '{"iran_mode":true}')");

  // The home listing: every title, six a page.
  auto page = cli("vexBrowse r1 1 ''").at(1);
  ASSERT_EQ(page["movies"].size(), 6u) << page.dump();
  EXPECT_EQ(page["total_pages"], 4);
  const Json& first = page["movies"][0];
  EXPECT_EQ(first["id"], "iran__quiet-harbour");
  EXPECT_EQ(first["title"], "بندر آرام");
  EXPECT_EQ(first["url"], iran + "/contents/quiet-harbour.html");
  EXPECT_EQ(first["image"], iran + "/wp-content/uploads/iran-quiet-harbour.png");
  EXPECT_EQ(first["score"], "IMDB: 7.8");
  EXPECT_EQ(first["is_series"], false);
  EXPECT_EQ(first["genres"], Json::parse(R"(["درام","معمایی"])"));

  // Category listings: the series, and a genre whose path is percent-encoded Persian.
  auto series = cli("vexBrowse r2 1 __series__").at(1);
  ASSERT_FALSE(series["movies"].empty());
  for (const auto& movie : series["movies"])
    EXPECT_EQ(movie["is_series"], true) << movie.dump();
  auto fantasy = cli("vexBrowse r3 1 takhayoli").at(1);
  ASSERT_FALSE(fantasy["movies"].empty());
  for (const auto& movie : fantasy["movies"])
    EXPECT_NE(movie["genres"].dump().find("فانتزی"), std::string::npos) << movie.dump();

  // A film: its short links are resolved through the attachment API, one per quality.
  auto film = cli("vexDetail r4 iran__quiet-harbour").at(1);
  EXPECT_EQ(film["title"], "بندر آرام (Quiet Harbour)");
  EXPECT_EQ(film["is_series"], false);
  EXPECT_EQ(film["genre"], "Iran+");
  EXPECT_EQ(film["score"], "IMDB: 7.8");
  EXPECT_EQ(film["image"], iran + "/wp-content/uploads/iran-quiet-harbour.png");
  EXPECT_EQ(film["downloads"]["dubbed"],
            Json({{"1080p", cdn + "/files/iran/Quiet.Harbour.2023.1080p.mkv"},
                  {"480p", cdn + "/files/iran/Quiet.Harbour.2023.480p.mp4"},
                  {"720p", cdn + "/files/iran/Quiet.Harbour.2023.720p.mp4"}}));
  EXPECT_EQ(film["downloads"]["subtitle"], Json::object());
  EXPECT_FALSE(film["duration"].get<std::string>().empty());

  // A series: episodes of two seasons as short links, resolved only when one is downloaded.
  std::string episodeLink = shortLinks + "30121/720";
  auto lines = session({{"vexDetail", "d1", "iran__harbour-lights"},
                        {"vexDownloadAction", "start", "iran__harbour-lights", episodeLink},
                        {"wait-downloads"}});
  ASSERT_EQ(lines.size(), 4u);
  const Json& show = lines[1];
  EXPECT_EQ(show["is_series"], true);
  ASSERT_EQ(show["episode_links"].size(), 12u) << show.dump();
  EXPECT_EQ(
      show["episode_links"][0],
      Json({{"label", "Ep قسمت 1 1080p"}, {"url", shortLinks + "30111/1080"}, {"season", 1}}));
  EXPECT_EQ(show["episode_links"][7]["url"], episodeLink);
  EXPECT_EQ(show["episode_links"][7]["season"], 2);
  EXPECT_EQ(show["downloads"], Json::object());

  ASSERT_EQ(lines[3].size(), 1u) << lines[3].dump();
  const Json& item = lines[3][0];
  EXPECT_EQ(item["status"], "completed");
  // The title's letters stay (the zero-width joiner and the brackets go); the episode code and
  // the ".mp4" come from the address the attachment API gave (the short link has neither); the
  // folder is the catalogue's genre.
  fs::path expected = home.path() / "Lumaro" / "Iran+" / "Series" /
                      "چراغهای بندر Harbour Lights S02E01 720p Dubbed [Lumaro].mp4";
  EXPECT_EQ(item["filepath"], expected.string());
  EXPECT_EQ(readFile(expected), readFile(fs::path(LUMARO_DEMO_CACHE_DIR) / "demo.mp4"));
  std::string history = readFile(home.path() / ".lumaro_downloads_history.json");
  EXPECT_NE(history.find(expected.filename().string()), std::string::npos) << history;
}

TEST_F(DemoSiteTest, AnimeModeReadsEpisodesFromTheFileHostListing) {
  const std::string anime = base("LUMARO_ANIME_BASE"), files = base("LUMARO_ANIME_DIR_HOST");
  cli(R"(vexSettings '{"anime_mode":true}')");

  auto page = cli("vexBrowse r1 1 ''").at(1);
  std::vector<std::string> ids;
  for (const auto& movie : page["movies"])
    ids.push_back(movie["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"anime__clockwork-fox", "anime__starling-academy",
                                           "anime__pocket-dragons", "anime__spirit-lantern"}));
  EXPECT_EQ(page["total_pages"], 1);
  ASSERT_EQ(page["movies"].size(), 4u);
  EXPECT_EQ(page["movies"][3]["title"], "Spirit Lantern");
  EXPECT_EQ(page["movies"][3]["is_series"], true);
  EXPECT_EQ(page["movies"][3]["score"], "IMDB: 8.4");
  EXPECT_EQ(page["movies"][3]["image"], anime + "/wp-content/uploads/anime-spirit-lantern.png");

  // A series: four files in each of two listings on the file host, in listing order.
  auto series = cli("vexDetail r2 anime__spirit-lantern").at(1);
  EXPECT_EQ(series["title"], "Spirit Lantern");
  EXPECT_EQ(series["is_series"], true);
  EXPECT_EQ(series["genre"], "Anime");
  EXPECT_EQ(series["downloads"], Json::object());
  ASSERT_EQ(series["episode_links"].size(), 8u) << series.dump();
  EXPECT_EQ(
      series["episode_links"][0],
      Json({{"label", "Ep 01 1080p"},
            {"url",
             files + "/anime/spirit-lantern/1080/Spirit%20Lantern%20-%2001%20%5B1080p%5D.mkv"},
            {"season", 1}}));
  EXPECT_EQ(series["episode_links"][7]["label"], "Ep 04 720p");

  // A film: one file per quality listing; its first download is the served Matroska video.
  auto lines = session({{"vexDetail", "d1", "anime__starling-academy"},
                        {"vexDownloadAction", "start", "anime__starling-academy", "720p (Dubbed)"},
                        {"wait-downloads"}});
  ASSERT_EQ(lines.size(), 4u);
  const Json& film = lines[1];
  EXPECT_EQ(film["is_series"], false);
  ASSERT_EQ(film["downloads"]["dubbed"].size(), 2u) << film.dump();
  EXPECT_EQ(film["downloads"]["dubbed"]["720p"],
            files + "/anime/starling-academy/720/Starling%20Academy%20%5B720p%5D.mkv");
  ASSERT_EQ(lines[3].size(), 1u) << lines[3].dump();
  EXPECT_EQ(lines[3][0]["status"], "completed");
  fs::path saved = lines[3][0]["filepath"].get<std::string>();
  EXPECT_EQ(saved.filename(), "Starling Academy 720p Dubbed [Lumaro].mkv");
  EXPECT_EQ(readFile(saved), readFile(fs::path(LUMARO_DEMO_CACHE_DIR) / "demo-dubbed.mkv"));
}

}  // namespace
}  // namespace lumaro::test
