/*
 * Tests the anime catalogue reader against fixture pages served by ReaderSites. Listing pages give
 * Movie records with prefixed IDs, resolved URLs and scores, and search goes to the site root with
 * an s query. Detail pages are built from directory listings on a second file host, and failures
 * show up as log lines or error results. serveListings maps exact query strings to listing
 * fixtures, so tests can count how many listing requests detailAnime made.
 */
#include "core/catalog/anime.h"

#include <gtest/gtest.h>

#include "sites_test_support.h"

namespace lumaro::catalog {
namespace {

using test::ReaderSites;
using test::siteFixture;
using test::SiteReply;

// dirHost, when given, is passed to siteFixture so that fixture pages can link to this test's file
// host.
std::string anime(const std::string& name, const std::string& dirHost = {}) {
  return siteFixture("anime", name, dirHost);
}

TEST(AnimeListTest, ArticlesOfAListing) {
  ReaderSites s;
  s.site.page("/anime/", anime("list.html"));
  // Page 1 is read from /anime/ itself; only that route is served here.
  SourcePage page = browseAnime(s.app().catalogServices(), 1);
  EXPECT_EQ(page.page, 1);
  EXPECT_EQ(page.totalPages, 12);
  ASSERT_EQ(page.movies.size(), 3u);

  const Movie& film = page.movies[0];
  // The ID is the URL slug with "anime__" in front: /anime/movie-a/ gives "anime__movie-a".
  EXPECT_EQ(film.ID, "anime__movie-a");
  EXPECT_EQ(film.Title, "Movie A");
  EXPECT_EQ(film.URL, s.base() + "/anime/movie-a/");
  EXPECT_EQ(film.Image, s.base() + "/covers/a.jpg");
  EXPECT_EQ(film.Score, "IMDB: 8.1");
  EXPECT_DOUBLE_EQ(film.ScoreValue, 8.1);
  EXPECT_FALSE(film.IsSeries);

  const Movie& relative = page.movies[1];
  EXPECT_EQ(relative.ID, "anime__rel-show");
  EXPECT_EQ(relative.Title, "Alt Title");
  EXPECT_EQ(relative.URL, s.base() + "anime/rel-show");  // joined as written
  EXPECT_EQ(relative.Image, "https://img.test/rel.jpg");
  EXPECT_EQ(relative.Score, "");  // a whole number is no rating here
  EXPECT_TRUE(relative.IsSeries);

  const Movie& show = page.movies[2];
  EXPECT_EQ(show.ID, "anime__show-b");
  EXPECT_EQ(show.Title, "Show B");
  EXPECT_EQ(show.URL, "https://anime.test/anime/show-b/");
  EXPECT_TRUE(show.IsSeries);
  for (const auto& movie : page.movies)
    EXPECT_TRUE(movie.Genres.empty());
  // The log line carries the item count and page position as read from the listing.
  EXPECT_TRUE(s.logged("Anime scraped 3 items (page 1/12)"));
}

TEST(AnimeListTest, PagesAndSearch) {
  ReaderSites s;
  s.site.page("/anime/page/2/", anime("list-paged.html"));
  SourcePage second = browseAnime(s.app().catalogServices(), 2);
  EXPECT_EQ(second.page, 2);
  EXPECT_EQ(second.totalPages, 3);  // the pagination block wins over the "/page/40/" link

  s.site.page("/", anime("list.html"));
  SourcePage found = searchAnime(s.app().catalogServices(), "one piece");
  // The query is form-encoded, so the space becomes "+".
  EXPECT_EQ(s.site.requests().back().target, "/?s=one+piece");
  EXPECT_EQ(found.movies.size(), 3u);
  EXPECT_EQ(found.page, 1);
  EXPECT_EQ(found.totalPages, 1);
  EXPECT_TRUE(s.logged("Anime search 'one piece' -> 3 results"));

  // Page 5 has no route. The 404 comes back as an empty page that keeps the requested page number
  // and one total page, and the error is logged instead of returned.
  SourcePage failed = browseAnime(s.app().catalogServices(), 5);
  EXPECT_TRUE(failed.movies.empty());
  EXPECT_EQ(failed.page, 5);
  EXPECT_EQ(failed.totalPages, 1);
  EXPECT_TRUE(s.logged("Anime browse error: HTTP 404 for " + s.base() + "/anime/page/5/"));
}

TEST(AnimeDetailTest, EpisodeNumbers) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"Show Y - 07.mkv", "07"},  {"Show.EP108.1080p.mkv", "108"}, {"Show Special.mkv", "??"},
      {"Show - 1080.mkv", "108"}, {"Show 2 - 12.x.mkv", "12"},     {"ep5 part 33.mkv", "33"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(animeEpisodeNumber(c.name), c.want);
  }
}

TEST(AnimeDetailTest, ListingReferenceForms) {
  // The dir value is encoded twice ("%2520"), yet files land under /Anime/Show%20Y/, so the
  // listing path is decoded once before names are joined to it.
  const std::string listing = "http://files.test:81/?dir=%2FAnime%2FShow%2520Y";
  auto files = animeListingFiles(listing, anime("listing-show-y.html"));
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, (std::vector<std::string>{
                        "http://files.test:81/Anime/Show%20Y/Show%20Y%20-%2007.mkv",
                        "http://files.test:81/sub/Show.EP108.1080p.mkv",
                        "http://files.test:81/Anime/Show%20Y/Show%20Special.mkv",
                        "https://files.test/Abs.Ep12.MKV",
                    }));
  // An address that cannot be parsed yields no result at all, which is distinct from an empty
  // list.
  EXPECT_FALSE(animeListingFiles("not an address", "<a href=\"x.mkv\">"));
  // A file name that is itself an address of another kind is no file of this listing.
  auto odd = animeListingFiles("http://f.test/?dir=a",
                               R"(<a href="javascript:x.mkv">x</a><a href="../up.mkv">u</a>)");
  ASSERT_TRUE(odd);
  // The javascript: link is dropped; "../up.mkv" is joined to the host root as written, with ".."
  // left in place.
  EXPECT_EQ(*odd, (std::vector<std::string>{"http://f.test/../up.mkv"}));
}

// A title page and the listings of its file host.
void serveListings(ReaderSites& s) {
  // Keys are whole query strings matched byte for byte, so the raw-slash "720p" key and the
  // %2F-encoded keys are separate listings.
  std::map<std::string, std::string> listings{
      {"dir=Anime%2FFilm%20X%2Fq1", anime("listing-film-x-q1.html")},
      {"dir=Anime/Film%20X/720p", anime("listing-film-x-720.html")},
      {"dir=Anime%2FFilm%20X%2Fother", anime("listing-film-x-other.html")},
      {"dir=%2FAnime%2FShow%20Y%2F1080", anime("listing-show-y.html")},
  };
  s.files.route("/", [listings](const test::SiteRequest& r) {
    auto it = listings.find(r.query);
    // Any other query, such as the "missing" folder, gets 404.
    return it == listings.end() ? SiteReply::withStatus(404) : SiteReply::html(it->second);
  });
}

TEST(AnimeDetailTest, FilmFromItsListings) {
  ReaderSites s;
  serveListings(s);
  s.site.page("/anime/film-x/", anime("film-x.html", s.dirHost()));
  auto detail = detailAnime(s.app().catalogServices(), "anime__film-x");
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(detail->Title, "Film X Title");
  EXPECT_EQ(detail->Image, s.base() + "/wp/x.jpg");
  EXPECT_EQ(detail->Description, "A film about X.");
  EXPECT_EQ(detail->Score, "IMDB: 7.6");
  EXPECT_FALSE(detail->IsSeries);  // the body's class marks the film
  EXPECT_EQ(detail->Genre, "Anime");
  EXPECT_EQ(detail->Genres, (std::vector<std::string>{"Action", "Drama"}));
  EXPECT_EQ(detail->PageURL, s.base() + "/anime/film-x/");
  EXPECT_EQ(detail->Duration, "95 min");
  EXPECT_TRUE(detail->EpisodeLinks.empty());
  const std::string host = "http://" + s.dirHost();
  DownloadGroups want{{"dubbed",
                       {{"1080p", host + "/Anime/Film%20X/q1/Film%20X%20%5B1080%5D.mkv"},
                        {"720p", host + "/cdn/abs/Film.X.720.mkv"}}},
                      {"subtitle", {}}};
  EXPECT_EQ(detail->Downloads, want);
  // A listing that answers 404 is logged under its quality and skipped; the film keeps the
  // qualities that were read.
  EXPECT_TRUE(s.logged("CDN dir fetch failed (HD): HTTP 404 for " + host +
                       "/?dir=Anime%2FFilm%20X%2Fmissing"));
  // The count includes the request that got 404.
  EXPECT_EQ(s.files.requests().size(), 4u);
}

TEST(AnimeDetailTest, SeriesEpisodesFromAListingLinkedTwice) {
  ReaderSites s;
  serveListings(s);
  s.site.page("/anime/show-y/", anime("show-y.html", s.dirHost()));
  auto detail = detailAnime(s.app().catalogServices(), "show-y");
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(detail->ID, "show-y");
  EXPECT_EQ(detail->Title, "Show Y");
  EXPECT_EQ(detail->Image, s.base() + "/wp/wide.jpg");  // first img at least 201 wide
  EXPECT_EQ(detail->Description, "Series synopsis.");
  EXPECT_TRUE(detail->IsSeries);
  // A series keeps its files in EpisodeLinks and gets no dubbed or subtitle groups, unlike a film.
  EXPECT_TRUE(detail->Downloads.empty());
  EXPECT_EQ(detail->Genres, (std::vector<std::string>{"Comedy"}));
  const std::string host = "http://" + s.dirHost();
  std::vector<std::pair<std::string, std::string>> want{
      {"Ep 07 1080p", host + "/Anime/Show%20Y/1080/Show%20Y%20-%2007.mkv"},
      {"Ep 108 1080p", host + "/sub/Show.EP108.1080p.mkv"},
      {"Ep ?? 1080p", host + "/Anime/Show%20Y/1080/Show%20Special.mkv"},
      {"Ep 12 1080p", "https://files.test/Abs.Ep12.MKV"},
  };
  ASSERT_EQ(detail->EpisodeLinks.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(detail->EpisodeLinks[i].Label, want[i].first);
    EXPECT_EQ(detail->EpisodeLinks[i].URL, want[i].second);
    EXPECT_EQ(detail->EpisodeLinks[i].Season, 1);
  }
  EXPECT_EQ(s.files.requests().size(), 2u);  // the repeated listing is read again
}

TEST(AnimeDetailTest, FilmFallBackAndSlugTitle) {
  ReaderSites s;
  s.site.page("/anime/plain-film/", anime("plain-film.html"));
  auto detail = detailAnime(s.app().catalogServices(), "anime__plain-film");
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->Title, "Plain Film");  // the site's name with an image without alt text
  // With no listing links, download links are read from the page itself; the relative one is
  // joined to the site base.
  DownloadGroups want{
      {"dubbed",
       {{"720p", s.base() + "/files/Movie.AVI"}, {"1080p", "https://cdn.test/Movie.1080.mkv"}}},
      {"subtitle", {}}};
  EXPECT_EQ(detail->Downloads, want);

  // The page has no title, image or links, so the title comes from the slug "bare", and both
  // download groups exist but are empty.
  s.site.page("/anime/bare/", "<html><body><article class='Typea-movie'></article></body></html>");
  auto bare = detailAnime(s.app().catalogServices(), "anime__bare");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->Title, "Bare");
  EXPECT_EQ(bare->Downloads, (DownloadGroups{{"dubbed", {}}, {"subtitle", {}}}));

  auto missing = detailAnime(s.app().catalogServices(), "anime__missing");
  ASSERT_FALSE(missing);
  // A page answering 404 makes detailAnime fail with the HTTP message and URL, not return an empty
  // Detail.
  EXPECT_EQ(missing.error().message, "HTTP 404 for " + s.base() + "/anime/missing/");
}

}  // namespace
}  // namespace lumaro::catalog
