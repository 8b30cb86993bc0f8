/*
 * Tests the routing layer between the app's entry points and the site readers, with every site
 * served on loopback by ReaderSites fixtures. The mode flags in the store choose the listing
 * reader, an identifier's prefix chooses the detail reader, and download starts send short links
 * to the attachment API. The last test runs the command-line binary as separate processes,
 * pointing them at the same loopback sites through environment variables.
 */
#include <gtest/gtest.h>

#include "core/catalog/dispatch.h"
#include "core/downloads/link_resolution.h"
#include "sites_test_support.h"
#include "support/run_command.h"

namespace lumaro::catalog {
namespace {

using test::ReaderSites;
using test::siteFixture;
using test::SiteReply;

// Both flags are written in one store update, so each test states the full mode pair it relies on.
void setModes(app::AppContext& ctx, bool iran, bool anime) {
  ctx.store().with([&](store::StoreState& state) {
    state.config.iranMode = iran;
    state.config.animeMode = anime;
  });
}

TEST(SitesDispatchTest, ModesChooseTheReader) {
  ReaderSites s;
  s.site.page("/", siteFixture("iran", "list.html"));
  s.site.page("/anime/", siteFixture("anime", "list.html"));

  // With both modes on, Iran is used; page 0 is reported as page 1.
  setModes(s.app(), true, true);  // Iran wins
  BrowseResult iran = browseCatalog(s.app().catalogServices(), 0, "");
  EXPECT_EQ(iran.Page, 1);
  ASSERT_EQ(iran.Movies.size(), 3u);
  EXPECT_EQ(iran.Movies[0].ID, "iran__the-film");

  setModes(s.app(), false, true);
  BrowseResult anime =
      browseCatalog(s.app().catalogServices(), 1, "horror");  // no genre filter in Anime mode
  ASSERT_EQ(anime.Movies.size(), 3u);
  EXPECT_EQ(anime.Movies[0].ID, "anime__movie-a");
  EXPECT_EQ(s.site.requests().back().target, "/anime/");

  // The log is cleared so that the search request is the first one recorded.
  s.site.clearLog();
  searchCatalog(s.app().catalogServices(), "naruto", "horror");
  EXPECT_EQ(s.site.requests().at(0).target, "/?s=naruto");
}

TEST(SitesDispatchTest, IdentifiersChooseTheDetailReader) {
  ReaderSites s;
  // With both modes off, only the "anime__" and "iran__" prefixes can have chosen the readers that
  // the Genre values show.
  setModes(s.app(), false, false);  // the default catalogue's mode
  s.site.page("/anime/plain-film/", siteFixture("anime", "plain-film.html"));
  s.site.page("/contents/plain.html", siteFixture("iran", "series-plain-links.html"));
  auto anime = getDetail(s.app().catalogServices(), "anime__plain-film");
  ASSERT_TRUE(anime) << anime.error().message;
  EXPECT_EQ(anime->Genre, "Anime");
  auto iran = getDetail(s.app().catalogServices(), "iran__plain");
  ASSERT_TRUE(iran) << iran.error().message;
  EXPECT_EQ(iran->Genre, "Iran+");
}

TEST(SitesDispatchTest, DownloadStartsResolveShortLinks) {
  ReaderSites s;
  s.site.reply("/api/v4/Content/GetContentAttachments",
               SiteReply::text(R"({"Status":1,"Result":{"Attachments":[{"Files":[)"
                               R"({"Path":"https://cdn.test/e1.mkv","Type":16,"Quality":720}]}]}})",
                               "application/json"));
  // The stub answers any content id, so the single type-16, quality-720 file is the one chosen for
  // "/d/3/720".
  EXPECT_EQ(
      downloads::resolveDownloadLink(s.app().downloadServices(), "https://dl.up.test/d/3/720", {}),
      "https://cdn.test/e1.mkv");
  // A link on a host other than the short-link host comes back unchanged.
  EXPECT_EQ(
      downloads::resolveDownloadLink(s.app().downloadServices(), "https://other.test/e1.mkv", {}),
      "https://other.test/e1.mkv");
}

TEST(SitesDispatchTest, CommandLineReadsTheLoopbackSites) {
  ReaderSites s;
  s.site.page("/", siteFixture("iran", "list.html"));
  s.site.page("/contents/the-film.html", siteFixture("iran", "film.html"));
  s.site.reply(
      "/api/v4/Content/GetContentAttachments",
      SiteReply::text(R"({"Status":1,"Result":{"Attachments":[{"Files":[)"
                      R"({"Path":"https://cdn.test/film-1080.mkv","Type":9,"Quality":1080}]}]}})",
                      "application/json"));
  // The update page shows "v3.5", and the expected latestVersion is "3.5".
  s.site.page("/app", R"(<span class="version">v3.5</span>)");
  test::TempDir home;
  // HOME points at a temporary directory, so the binary's saved settings stay inside the test;
  // every base points at the loopback site.
  std::string env = "HOME=" + test::shellQuote(home.path().string()) +
                    " LUMARO_IRAN_BASE=" + test::shellQuote(s.base()) +
                    " LUMARO_ATTACHMENT_API_BASE=" + test::shellQuote(s.base()) +
                    " LUMARO_UPTV_DOWNLOAD_HOST=dl.up.test" +
                    " LUMARO_UPDATE_SITE_BASE=" + test::shellQuote(s.base()) + " ";
  // stderr is discarded; the first output line is dropped and the rest is returned as the answer.
  // Output without a line break gives an empty string, which then fails to parse.
  auto answerOf = [&](const std::string& args) {
    auto result = test::runCommand(env + LUMARO_CLI_PATH + " " + args + " 2>/dev/null");
    EXPECT_EQ(result.exitCode, 0) << args;
    auto lineBreak = result.out.find('\n');
    return lineBreak == std::string::npos ? std::string() : result.out.substr(lineBreak + 1);
  };
  // Each command is a separate process, so this mode reaches the later commands only through state
  // saved under the temporary HOME.
  answerOf("vexSettings '{\"iran_mode\":true}'");
  auto browse = parseJSON(answerOf("vexBrowse r1 1 ''"));
  ASSERT_TRUE(browse);
  EXPECT_EQ((*browse)["movies"].size(), 3u);
  EXPECT_EQ((*browse)["total_pages"], 54);
  auto detail = parseJSON(answerOf("vexDetail r2 iran__the-film"));
  ASSERT_TRUE(detail);
  // The type-9, quality-1080 file is expected under dubbed 1080p.
  EXPECT_EQ((*detail)["downloads"]["dubbed"]["1080p"], "https://cdn.test/film-1080.mkv");
  auto update = parseJSON(answerOf("vexCheckUpdate r3"));
  ASSERT_TRUE(update);
  EXPECT_EQ((*update)["updateNeeded"], true);
  EXPECT_EQ((*update)["latestVersion"], "3.5");
}

}  // namespace
}  // namespace lumaro::catalog
