/*
 * Runs lumaro-cli as one separate process per call, with HOME set to a temporary folder. State
 * passes between calls only through the files the program writes there. A TestSite serves the
 * links each test gives explicitly. The tests read the output as one JSON value per line: the
 * action's answer first, then, with --wait-downloads, the download rows once the downloads end.
 */
#include <gtest/gtest.h>

#include "core/json/json.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace lumaro::test {
namespace {

// The download and favourite calls through lumaro-cli, one process per call, sharing a home
// folder, as the page would see them across restarts.
class DownloadsCliTest : public ::testing::Test {
 protected:
  // Points every site base the program reads from the environment at a loopback port where nothing
  // listens. A call can then reach only the TestSite links the test passes in.
  CommandResult cli(const std::string& args) {
    std::string nowhere = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
    // Quoted because the temporary path is pasted into a shell command line.
    std::string env = "HOME=" + shellQuote(home.path().string());
    for (const char* name :
         {"LUMARO_F2M_BASE", "LUMARO_IRAN_BASE", "LUMARO_ANIME_BASE", "LUMARO_ANIME_DIR_HOST",
          "LUMARO_UPTV_DOWNLOAD_HOST", "LUMARO_ATTACHMENT_API_BASE", "LUMARO_UPDATE_SITE_BASE"}) {
      env += std::string(" ") + name + "=" + nowhere;
    }
    return runCommand(env + " " + LUMARO_CLI_PATH + " " + args);
  }
  // Splits stdout at each newline and ignores any text after the last one. A line that fails to
  // parse becomes the string "unparsable", so the line count still matches and the bad line shows
  // in the failure.
  std::vector<Json> lines(const CommandResult& result) {
    std::vector<Json> out;
    std::size_t start = 0;
    for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      auto parsed = parseJSON(result.out.substr(start, end - start));
      out.push_back(parsed ? *parsed : Json("unparsable"));
    }
    return out;
  }
  TempDir home;
  TestSite site;
};

TEST_F(DownloadsCliTest, DirectLinkDownloadIsListedCompletedAcrossRestarts) {
  site.reply("/show/the.show.S01E03.mkv", SiteReply::text("episode bytes", "video/x-matroska"));
  // --wait-downloads keeps the process alive until the download ends and then prints the rows as a
  // second line.
  auto started = cli("vexDownloadAction start series__show " +
                     shellQuote(site.url("/show/the.show.S01E03.mkv")) + " --wait-downloads");
  ASSERT_EQ(started.exitCode, 0) << started.err;
  auto answers = lines(started);
  // Two lines: the action's answer, then the list of rows once the download ended.
  ASSERT_EQ(answers.size(), 2u) << started.out;
  EXPECT_EQ(answers[0], Json::parse(R"({"status":"ok"})"));
  ASSERT_EQ(answers[1].size(), 1u);
  EXPECT_EQ(answers[1][0]["status"], "completed");
  // The name the program gives a series__show download of this link, filed under
  // Lumaro/Other/Series in the home folder.
  const auto file = home / "Lumaro/Other/Series/Download S01E03 HD Dubbed [Lumaro].mkv";
  EXPECT_EQ(answers[1][0]["filepath"], file.string());
  EXPECT_EQ(readFile(file), "episode bytes");

  auto listed = cli("vexDownloads");
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  // A fresh process reading only the files on disk lists the same row the first process printed.
  EXPECT_EQ(lines(listed).at(0), answers[1]);
}

TEST_F(DownloadsCliTest, WaitingExitsOneWhenADownloadFails) {
  site.reply("/gone.mkv", SiteReply::withStatus(404, "not here"));
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/film.mkv";
  // Both links name the same file: the second start resumes the row the first one failed (from
  // the new link) instead of starting a second writer of the file, and fails in its turn.
  for (const auto& [link, code] :
       {std::pair(site.url("/gone.mkv"), "http_status"), std::pair(refused, "network")}) {
    SCOPED_TRACE(link);
    auto result = cli("vexDownloadAction start film__x " + shellQuote(link) + " --wait-downloads");
    // Exit code 1 reports that a waited download failed, though the start action itself answered.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    auto answers = lines(result);
    ASSERT_EQ(answers.size(), 2u) << result.out;
    ASSERT_EQ(answers[1].size(), 1u);
    EXPECT_EQ(answers[1][0]["status"], "failed");
    // The failed row carries the link of the latest start, showing the second start reused the
    // row.
    EXPECT_EQ(answers[1][0]["url"], link);
    EXPECT_EQ(answers[1][0]["error"], code);
  }
}

TEST_F(DownloadsCliTest, AFinishedDownloadsCoverIsPrintedAsTheWindowsAddress) {
  std::filesystem::create_directories(home / ".lumaro_covers");
  writeFile(home / ".lumaro_covers" / "7 b.jpg", "JPEG");
  // The history entry's file must exist; the answer cache tests show entries with a missing file
  // left out.
  writeFile(home / "film.mkv", "x");
  // Writes the history file in the shape the program reads, with a cover name containing a space.
  writeFile(home / ".lumaro_downloads_history.json",
            R"([{"id":"0000abcd","title":"Night Train","filepath":")" +
                (home / "film.mkv").string() + R"(","date":"2026-12-13 21:53:57","cover":")" +
                (home / ".lumaro_covers" / "7 b.jpg").string() + R"(","pinned":false}])");
  auto listed = lines(cli("vexDownloads")).at(0);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["cover"], "app://lumaro/covers/7%20b.jpg");
}

TEST_F(DownloadsCliTest, FavouritesAcrossRestarts) {
  site.reply("/poster.jpg", SiteReply::text("JPEG", "image/jpeg"));
  // Adds a favourite whose cover_uri is a TestSite link; the second argument is empty.
  auto added = cli(
      "vexFavAction add '' " +
      shellQuote(
          R"({"id":"7","title":"Night Train","quality":"1080p","is_series":false,"cover_uri":")" +
          site.url("/poster.jpg") + "\"}"));
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(added.out, "{\"favorite\":true,\"status\":\"ok\"}\n");
  EXPECT_EQ(cli("vexFavAction check 7 ''").out, "{\"favorite\":true}\n");
  auto list = lines(cli("vexFavAction list '' ''")).at(0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["title"], "Night Train");
  // The poster is fetched and stored in the covers folder under the favourite's id with a .jpg
  // extension.
  EXPECT_EQ(list[0]["cover"], (home / ".lumaro_covers/7.jpg").string());
  // The listing gives cover_uri as a data URI of the stored bytes, with the content type they were
  // served with.
  EXPECT_EQ(list[0]["cover_uri"], "data:image/jpeg;base64,SlBFRw==");
  EXPECT_EQ(cli("vexFavAction remove 7 ''").out, "{\"favorite\":false,\"status\":\"ok\"}\n");
  EXPECT_EQ(cli("vexFavAction check 7 ''").out, "{\"favorite\":false}\n");
  // An empty list prints as [] once the only favourite is removed.
  EXPECT_EQ(cli("vexFavAction list '' ''").out, "[]\n");
}

}  // namespace
}  // namespace lumaro::test
