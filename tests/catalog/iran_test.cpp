/*
 * Tests the Iran catalogue reader in five areas: browse addresses per category and page, cards and
 * page count from listing fixtures, and the fall-back from a failing category listing to the home
 * listing. It also covers search addresses and the title page reader with its download and episode
 * links. ReaderSites provides a loopback site whose requests and log lines the tests inspect,
 * serving pages from the iran fixture folder. iranBrowseAddress and iranParseListDoc are called
 * directly; everything else goes through browseIran, searchIran and detailIran.
 */
#include "core/catalog/iran.h"

#include <gtest/gtest.h>

#include "core/catalog/dispatch.h"
#include "sites_test_support.h"

namespace lumaro::catalog {
namespace {

using test::ReaderSites;
using test::siteFixture;
using test::SiteReply;

// Shortens fixture lookups to the iran folder.
std::string iran(const std::string& name) {
  return siteFixture("iran", name);
}

// Page 1 never carries a /page/N/ suffix. An empty key and a key such as action give the site
// root, and the two markers map to fixed category paths. The remaining keys map to genre paths,
// some written percent-encoded.
TEST(IranListTest, ListingAddresses) {
  const std::string b = "http://iran.test";
  const std::string family =
      "/category/genre-movies/"
      "%d8%ae%d8%a7%d9%86%d9%88%d8%a7%d8%af%da%af%db%8c-%d9%81%db%8c%d9%84%d9%85-%d8%ae%d8%a7%d8%"
      "b1%d8%ac%db%8c-%d8%ac%d8%af%db%8c%d8%af";
  struct Case {
    const char* category;
    long long page;
    std::string want;
  } cases[] = {
      {"", 1, b},
      {"", 3, b + "/page/3/"},
      {"action", 1, b},
      {"__series__", 1, b + "/category/seriessz/"},
      {"__movies__", 2, b + "/category/moviesz/page/2/"},
      {"family", 2, b + family + "/page/2/"},
      {"takhayoli", 1, b + "/category/genre-movies/%d8%aa%d8%ae%db%8c%d9%84%db%8c/"},
      {"musical", 1, b + "/category/genre-movies/%d9%85%d9%88%d8%b2%db%8c%da%a9%d8%a7%d9%84/"},
      {"anime", 1, b + "/category/anim/"},
      {"animation", 1, b + "/category/animationsz/"},
      {"horror", 1, b + "/category/genre-movies/horror/"},
      {"india", 1, b + "/category/genre-movies/india/"},
      {"history", 1, b + "/category/genre-movies/history/"},
      {"war", 1, b + "/category/genre-movies/war/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.category) + " " + std::to_string(c.page));
    EXPECT_EQ(iranBrowseAddress(b, c.category, c.page), c.want);
  }
}

// Page 1 must be read from / itself. A card's ID is iran__ plus the slug of its link, relative
// links and covers get the site base prepended, and the 54 pages come from the fixture.
TEST(IranListTest, CardsOfAListing) {
  ReaderSites s;
  s.site.page("/", iran("list.html"));
  SourcePage page = browseIran(s.app().catalogServices(), 1, "");
  ASSERT_EQ(s.site.requests().at(0).target, "/");
  EXPECT_EQ(page.page, 1);
  EXPECT_EQ(page.totalPages, 54);
  ASSERT_EQ(page.movies.size(), 3u);

  const Movie& film = page.movies[0];
  EXPECT_EQ(film.ID, "iran__the-film");
  EXPECT_EQ(film.URL, s.base() + "/contents/the-film.html/");
  EXPECT_EQ(film.Title, "The Film & Co");
  EXPECT_EQ(film.Image, s.base() + "/wp/cover1.jpg");
  EXPECT_EQ(film.Score, "IMDB: 7.4");
  EXPECT_DOUBLE_EQ(film.ScoreValue, 7.4);
  EXPECT_FALSE(film.IsSeries);
  EXPECT_EQ(film.Genres, (std::vector<std::string>{"درام", "اکشن"}));

  const Movie& bad = page.movies[1];
  EXPECT_EQ(bad.ID, "iran__bad-title");
  EXPECT_EQ(bad.Title, "100% Bad %zz");  // not decodable: shown as written
  EXPECT_EQ(bad.Image, "");              // "data:" in src; data-src is not consulted
  EXPECT_EQ(bad.Score, "IMDB: 8");
  EXPECT_DOUBLE_EQ(bad.ScoreValue, 8);
  EXPECT_TRUE(bad.IsSeries);
  EXPECT_TRUE(bad.Genres.empty());

  const Movie& korean = page.movies[2];
  // An absolute card link keeps its own host and its missing trailing slash; the ID still takes
  // only the slug.
  EXPECT_EQ(korean.URL, "https://iran.test/contents/k-drama.html");
  EXPECT_EQ(korean.ID, "iran__k-drama");
  EXPECT_EQ(korean.Image, "https://img.test/k.jpg");
  EXPECT_TRUE(korean.IsSeries);
  EXPECT_EQ(korean.Score, "");
  EXPECT_TRUE(s.logged("Iran scraped 3 items (page 1/54)"));
}

// list.html yields 54 pages, page links alone yield 7, and a listing without any paging falls back
// to 1.
TEST(IranListTest, PageCountSources) {
  struct Case {
    const char* fixture;
    long long want;
  } cases[] = {{"list.html", 54}, {"list-page-links.html", 7}, {"list-no-pages.html", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto document = html::Document::parse(iran(c.fixture));
    ASSERT_TRUE(document);
    // An empty category and an explicit base are enough to parse a document without fetching
    // anything.
    EXPECT_EQ(iranParseListDoc(*document, "", "http://iran.test").totalPages, c.want);
  }
}

// Cards read under the series or animation category are marked as series whatever the card says;
// the animation case also checks that page 2 is reported back.
TEST(IranListTest, CategoryMakesEveryCardASeries) {
  ReaderSites s;
  s.site.page("/category/seriessz/", iran("list-no-pages.html"));
  s.site.page("/category/animationsz/page/2/", iran("list-no-pages.html"));
  SourcePage series = browseIran(s.app().catalogServices(), 1, "__series__");
  SourcePage animation = browseIran(s.app().catalogServices(), 2, "animation");
  ASSERT_EQ(series.movies.size(), 1u);
  ASSERT_EQ(animation.movies.size(), 1u);
  EXPECT_TRUE(series.movies[0].IsSeries);
  EXPECT_TRUE(animation.movies[0].IsSeries);
  EXPECT_EQ(animation.page, 2);
  auto movies = browseIran(s.app().catalogServices(), 1,
                           "__movies__");  // not served: home fall-back, also 404
  EXPECT_TRUE(movies.movies.empty());
}

// A failing category listing is retried at the home listing for the same page, and the fall-back
// log line carries the original error. The page count then comes from the home fixture: 1.
TEST(IranListTest, FallsBackToTheHomeListing) {
  ReaderSites s;
  s.site.status("/category/genre-movies/war/page/3/", 500);
  s.site.page("/page/3/", iran("list-no-pages.html"));
  SourcePage page = browseIran(s.app().catalogServices(), 3, "war");
  ASSERT_EQ(page.movies.size(), 1u);
  EXPECT_EQ(page.page, 3);
  EXPECT_EQ(page.totalPages, 1);
  EXPECT_TRUE(s.logged("Iran browse: falling back to main (HTTP 500 for " + s.base() +
                       "/category/genre-movies/war/page/3/)"));
  EXPECT_TRUE(s.logged("Iran scraped 1 items (page 3/1)"));
}

// Nothing is served, so both the category and the home listing answer 404. The result is empty,
// keeps page 4, reports one page, and both failures are logged.
TEST(IranListTest, BothListingsFailing) {
  ReaderSites s;
  SourcePage page = browseIran(s.app().catalogServices(), 4, "horror");
  EXPECT_TRUE(page.movies.empty());
  EXPECT_EQ(page.page, 4);
  EXPECT_EQ(page.totalPages, 1);
  EXPECT_TRUE(s.logged("Iran browse: falling back to main (HTTP 404 for " + s.base() +
                       "/category/genre-movies/horror/page/4/)"));
  EXPECT_TRUE(s.logged("Iran browse error: HTTP 404 for " + s.base() + "/page/4/"));
}

// Search keeps the category path and appends ?s= with the query form-encoded, so 'two words&'
// becomes two+words%26. The listing's paging is not followed.
TEST(IranListTest, SearchUnderACategory) {
  ReaderSites s;
  s.site.page("/category/moviesz/", iran("list.html"));
  SourcePage page = searchIran(s.app().catalogServices(), "two words&", "__movies__");
  EXPECT_EQ(s.site.requests().at(0).target, "/category/moviesz/?s=two+words%26");
  EXPECT_EQ(page.movies.size(), 3u);
  EXPECT_EQ(page.page, 1);
  EXPECT_EQ(page.totalPages, 1);  // the listing's 54 pages are not used
  EXPECT_TRUE(s.logged("Iran search 'two words&' -> 3 results"));

  s.site.clearLog();
  // A failing search is logged and returns no cards without trying any other address.
  SourcePage failed = searchIran(s.app().catalogServices(), "x", "");
  EXPECT_EQ(s.site.requests().at(0).target, "/?s=x");
  EXPECT_EQ(s.site.requests().size(), 1u);  // no fall-back for a search
  EXPECT_TRUE(failed.movies.empty());
  EXPECT_TRUE(s.logged("Iran search error: HTTP 404 for " + s.base() + "/?s=x"));
}

// Title pages served by the exact target they are asked for.
void serveTitles(ReaderSites& s, std::map<std::string, std::string> pages) {
  // pages is captured by value, so the route owns its own copy after serveTitles returns. Targets
  // missing from the map get 404, which is how title fetches fail in these tests.
  s.site.routePrefix("/contents/", [pages](const test::SiteRequest& r) {
    auto it = pages.find(r.target);
    return it == pages.end() ? SiteReply::withStatus(404) : SiteReply::html(it->second);
  });
}

// The title page sits at /contents/<slug>.html with no trailing slash. The dubbed group holds the
// attachment API's Quality 1080 file as 1080p alongside the page's 720p and HD links. The subtitle
// group is present even when empty, and the API is called exactly once.
TEST(IranDetailTest, FilmWithResolvedLinks) {
  ReaderSites s;
  serveTitles(s, {{"/contents/the-film.html", iran("film.html")}});
  s.site.reply(
      "/api/v4/Content/GetContentAttachments",
      SiteReply::text(R"({"Status":1,"Result":{"Attachments":[{"Files":[)"
                      R"({"Path":"https://cdn.test/film-1080.mkv","Type":9,"Quality":1080}]}]}})",
                      "application/json"));
  auto detail = detailIran(s.app().catalogServices(), "iran__the-film");
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(detail->ID, "iran__the-film");
  EXPECT_EQ(detail->Title, "Film Title (Dubbed)");
  EXPECT_EQ(detail->Image, s.base() + "/wp/poster.jpg");
  EXPECT_EQ(detail->Description, "A short synopsis of the film.");
  EXPECT_EQ(detail->Score, "IMDB: 7.9");
  EXPECT_FALSE(detail->IsSeries);
  EXPECT_FALSE(detail->HasDubbed);
  EXPECT_FALSE(detail->HasSubtitle);
  EXPECT_EQ(detail->Genre, "Iran+");
  EXPECT_EQ(detail->PageURL, s.base() + "/contents/the-film.html");
  EXPECT_EQ(detail->Genres, (std::vector<std::string>{"اکشن", "درام"}));
  EXPECT_EQ(detail->Duration, "120 min");
  EXPECT_TRUE(detail->EpisodeLinks.empty());
  DownloadGroups want{{"dubbed",
                       {{"1080p", "https://cdn.test/film-1080.mkv"},
                        {"720p", s.base() + "/files/film-720.mkv"},
                        {"HD", "https://cdn.test/film-best.mkv"}}},
                      {"subtitle", {}}};
  EXPECT_EQ(detail->Downloads, want);
  EXPECT_EQ(s.site.hits("/api/v4/Content/GetContentAttachments"), 1u);
}

// A series page yields labelled episode links with season numbers but no download groups; a
// prefix-less identifier is also checked here.
TEST(IranDetailTest, SeriesItemsAndPlainLinks) {
  ReaderSites s;
  serveTitles(s, {{"/contents/show.html", iran("series.html")},
                  {"/contents/plain.html", iran("series-plain-links.html")}});
  auto items = detailIran(s.app().catalogServices(), "iran__show");
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->IsSeries);
  EXPECT_TRUE(items->Downloads.empty());
  const std::string b = s.base();
  std::vector<Episode> want{{"Ep قسمت اول 1080p", b + "/d/s2e1-1080.mkv", 2},
                            {"Ep قسمت اول 720p", b + "/d/s2e1-720.mkv", 2},
                            {"Ep S01E02 720p", "https://dl.up.test/d/9/720", 1}};
  ASSERT_EQ(items->EpisodeLinks.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items->EpisodeLinks[i].Label, want[i].Label);
    EXPECT_EQ(items->EpisodeLinks[i].URL, want[i].URL);
    EXPECT_EQ(items->EpisodeLinks[i].Season, want[i].Season);
  }
  // Episode links are resolved only when a download starts.
  EXPECT_EQ(s.site.hits("/api/v4/Content/GetContentAttachments"), 0u);

  auto plain = detailIran(s.app().catalogServices(),
                          "plain");  // an identifier without the prefix is the slug
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->IsSeries);  // only the breadcrumb says so
  ASSERT_EQ(plain->EpisodeLinks.size(), 2u);
  EXPECT_EQ(plain->EpisodeLinks[0].Label, "Ep 3 720p");
  EXPECT_EQ(plain->EpisodeLinks[0].URL, b + "/videos/show.e03.mp4");
  EXPECT_EQ(plain->EpisodeLinks[1].Label, "?? HD");
  EXPECT_EQ(plain->EpisodeLinks[1].Season, 1);
  EXPECT_TRUE(plain->Downloads.empty());
}

// Without a heading, the title is built from the slug: my-great-film becomes My Great Film, and a
// percent-encoded slug is shown decoded. Both slugs serve the same fixture, so only the title
// differs.
TEST(IranDetailTest, FilmFromPlainLinksAndTitleFromTheSlug) {
  ReaderSites s;
  const std::string persianSlug = "%d8%b3%d9%84%d8%a7%d9%85-%d8%af%d9%86%db%8c%d8%a7";
  serveTitles(s, {{"/contents/my-great-film.html", iran("film-plain-links.html")},
                  {"/contents/" + persianSlug + ".html", iran("film-plain-links.html")}});
  auto film = detailIran(s.app().catalogServices(), "iran__my-great-film");
  ASSERT_TRUE(film);
  EXPECT_EQ(film->Title, "My Great Film");
  EXPECT_EQ(film->Description, "No heading on this page.");
  DownloadGroups want{
      {"dubbed",
       {{"1080p", s.base() + "/dl/film.1080.mp4"}, {"480p", s.base() + "/dl/film.480.mkv"}}},
      {"subtitle", {}}};
  EXPECT_EQ(film->Downloads, want);

  auto persian = detailIran(s.app().catalogServices(), "iran__" + persianSlug);
  ASSERT_TRUE(persian);
  EXPECT_EQ(persian->Title, "سلام دنیا");
}

// Only a failed title fetch is an error, and its message names the status and address. A page with
// nothing recognisable still succeeds, with the slug as title (empty becomes Empty) and empty
// lists.
TEST(IranDetailTest, OnlyTheTitlePageCanFail) {
  ReaderSites s;
  auto missing = detailIran(s.app().catalogServices(), "iran__gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "HTTP 404 for " + s.base() + "/contents/gone.html");

  serveTitles(s, {{"/contents/empty.html", "<html><body><p>nothing</p></body></html>"}});
  auto empty = detailIran(s.app().catalogServices(), "iran__empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Title, "Empty");
  EXPECT_TRUE(empty->Downloads.empty());
  EXPECT_TRUE(empty->EpisodeLinks.empty());
  EXPECT_TRUE(empty->Genres.empty());
}

}  // namespace
}  // namespace lumaro::catalog
