#include <gtest/gtest.h>

#include "core/catalog/dispatch.h"
#include "core/downloads/link_resolution.h"
#include "sites_test_support.h"

namespace lumaro::catalog {
namespace {

using test::ReaderSites;
using test::siteFixture;
using test::SiteReply;

void setModes(app::AppContext& ctx, bool iran, bool anime) {
  ctx.store().with([&](app::StoreState& state) {
    state.config.iranMode = iran;
    state.config.animeMode = anime;
  });
}

TEST(SitesDispatchTest, ModesChooseTheReader) {
  ReaderSites s;
  s.site.page("/", siteFixture("iran", "list.html"));
  s.site.page("/anime/", siteFixture("anime", "list.html"));

  setModes(s.app(), true, true);  // Iran wins
  BrowseResult iran = browseCatalog(s.app(), 0, "");
  EXPECT_EQ(iran.Page, 1);
  ASSERT_EQ(iran.Movies.size(), 3u);
  EXPECT_EQ(iran.Movies[0].ID, "iran__the-film");

  setModes(s.app(), false, true);
  BrowseResult anime = browseCatalog(s.app(), 1, "horror");  // no genre filter in Anime mode
  ASSERT_EQ(anime.Movies.size(), 3u);
  EXPECT_EQ(anime.Movies[0].ID, "anime__movie-a");
  EXPECT_EQ(s.site.requests().back().target, "/anime/");

  s.site.clearLog();
  searchCatalog(s.app(), "naruto", "horror");
  EXPECT_EQ(s.site.requests().at(0).target, "/?s=naruto");
}

TEST(SitesDispatchTest, IdentifiersChooseTheDetailReader) {
  ReaderSites s;
  setModes(s.app(), false, false);  // the default catalogue's mode
  s.site.page("/anime/plain-film/", siteFixture("anime", "plain-film.html"));
  s.site.page("/contents/plain.html", siteFixture("iran", "series-plain-links.html"));
  auto anime = getDetail(s.app(), "anime__plain-film");
  ASSERT_TRUE(anime) << anime.error().message;
  EXPECT_EQ(anime->Genre, "Anime");
  auto iran = getDetail(s.app(), "iran__plain");
  ASSERT_TRUE(iran) << iran.error().message;
  EXPECT_EQ(iran->Genre, "Iran+");
}

TEST(SitesDispatchTest, DownloadStartsResolveShortLinks) {
  ReaderSites s;
  s.site.reply("/api/v4/Content/GetContentAttachments",
               SiteReply::text(R"({"Status":1,"Result":{"Attachments":[{"Files":[)"
                               R"({"Path":"https://cdn.test/e1.mkv","Type":16,"Quality":720}]}]}})",
                               "application/json"));
  EXPECT_EQ(downloads::resolveDownloadLink(s.app(), "https://dl.up.test/d/3/720", {}),
            "https://cdn.test/e1.mkv");
  EXPECT_EQ(downloads::resolveDownloadLink(s.app(), "https://other.test/e1.mkv", {}),
            "https://other.test/e1.mkv");
}

}  // namespace
}  // namespace lumaro::catalog
