/*
 * Checks how the default catalogue reader builds listing and search addresses, reads cards from
 * fixture pages, merges the films and series listings, and carries on past failing listings. Most
 * tests drive browseF2M or searchF2M against an F2MSite loopback server. They then compare the
 * addresses the server logged, gathered by addressesRead, and the returned SourcePage with
 * expectations. One test parses a fixture directly with f2mReadListing. A catch-all route
 * answering an empty page lets the address tests run without fixtures, and clearLog before each
 * case keeps every case's request list separate.
 */
#include <gtest/gtest.h>

#include "bridge/answers.h"
#include "catalog/f2m_test_support.h"
#include "core/catalog/f2m.h"

namespace lumaro::catalog {
namespace {

using test::f2mFixture;
using test::F2MSite;
using test::SiteReply;
using test::SiteRequest;

// Keeps order and duplicates, so comparing the lists also checks the merge order.
std::vector<std::string> idsOf(const std::vector<Movie>& movies) {
  std::vector<std::string> ids;
  for (const auto& movie : movies)
    ids.push_back(movie.ID);
  return ids;
}

// Every request the site saw, as path plus query.
std::vector<std::string> addressesRead(const F2MSite& f2m) {
  // Joins path and query with '?' only when a query exists, matching how the expected lists spell
  // addresses.
  std::vector<std::string> read;
  for (const auto& request : f2m.site.requests()) {
    read.push_back(request.path + (request.query.empty() ? "" : "?" + request.query));
  }
  return read;
}

// Every case reads an empty page, so the result must still echo the requested page, report one
// page and hold no cards. An empty genre reads both listings and each marker reads one. Any other
// key becomes /genres/<key>/, and page 1 never gets a /page/N/ suffix.
TEST(F2MListTest, ListingAddressesForEveryGenreKeyAndPage) {
  F2MSite f2m;
  f2m.site.routePrefix("/", [](const SiteRequest&) { return SiteReply::html("<p>empty</p>"); });
  struct Case {
    long long page;
    const char* genre;
    std::vector<std::string> read;
  } cases[] = {
      {1, "", {"/movies/", "/series/"}},        {2, "", {"/movies/page/2/", "/series/page/2/"}},
      {1, "__movies__", {"/movies/"}},          {2, "__movies__", {"/movies/page/2/"}},
      {1, "__series__", {"/series/"}},          {12, "__series__", {"/series/page/12/"}},
      {1, "sci-fi", {"/genres/sci-fi/"}},       {3, "action", {"/genres/action/page/3/"}},
      {1, "__other__", {"/genres/__other__/"}},  // only searching treats it as "all"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.genre) + " page " + std::to_string(c.page));
    f2m.site.clearLog();
    SourcePage result = browseF2M(f2m.app().catalogServices(), c.page, c.genre);
    EXPECT_EQ(addressesRead(f2m), c.read);
    EXPECT_EQ(result.page, c.page);
    EXPECT_EQ(result.totalPages, 1);
    EXPECT_TRUE(result.movies.empty());
  }
}

// The expected query is form-encoded: spaces become +, reserved bytes become %XX, and ~ _ . - stay
// literal. With no genre or __all__ the search reads three addresses ending with the site root; a
// marker or genre reads just one.
TEST(F2MListTest, SearchAddressesEscapeTheQuery) {
  F2MSite f2m;
  f2m.site.routePrefix("/", [](const SiteRequest&) { return SiteReply::html("<p>empty</p>"); });
  const std::string q = "s=Tom+%26+Jerry%3A+%DA%A9%2F1~a_b.c-d";  // "Tom & Jerry: ک/1~a_b.c-d"
  struct Case {
    const char* genre;
    std::vector<std::string> read;
  } cases[] = {
      {"", {"/movies/?" + q, "/series/?" + q, "/?" + q}},
      {"__all__", {"/movies/?" + q, "/series/?" + q, "/?" + q}},
      {"__movies__", {"/movies/?" + q}},
      {"__series__", {"/series/?" + q}},
      {"drama", {"/genres/drama/?" + q}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.genre);
    f2m.site.clearLog();
    SourcePage result = searchF2M(f2m.app().catalogServices(), "Tom & Jerry: ک/1~a_b.c-d", c.genre);
    EXPECT_EQ(addressesRead(f2m), c.read);
    EXPECT_EQ(result.page, 1);
    EXPECT_EQ(result.totalPages, 1);
  }
  // The log line records the query as given, not in its escaped form.
  EXPECT_TRUE(f2m.logged("Search 'Tom & Jerry: ک/1~a_b.c-d' -> 0 results"));
}

// The fixtures contain repeats and unusable cards. The expected IDs show films placed before
// series, films identified by the number in their path (101 from /101/film-one/), and series by
// series__ plus their slug.
TEST(F2MListTest, BrowseReadsCardsMergesListingsAndFindsThePageCount) {
  F2MSite f2m;
  f2m.site.page("/movies/", f2mFixture("movies.html"));
  f2m.site.page("/series/", f2mFixture("series.html"));
  const std::string base = f2m.base();

  SourcePage result = browseF2M(f2m.app().catalogServices(), 1, "");
  // Films first; the series listed on both listings keeps its first place; repeats and cards
  // without a usable link or identifier are gone.
  EXPECT_EQ(idsOf(result.movies), (std::vector<std::string>{"101", "series__the-show", "202", "203",
                                                            "series__second-show", "303"}));
  EXPECT_EQ(result.page, 1);
  EXPECT_EQ(result.totalPages, 5);  // 3 on the films listing (999 and the arrow ignored), 5 here
  EXPECT_TRUE(f2m.logged("Scraped 6 items (page 1/5)"));
  ASSERT_EQ(result.movies.size(), 6u);

  const Movie& film = result.movies[0];
  EXPECT_EQ(film.Title, "Film One (2023)");
  EXPECT_EQ(film.Image, base + "/wp-content/uploads/film-one.jpg");  // the lazy picture
  EXPECT_EQ(film.URL, base + "/101/film-one/");
  EXPECT_EQ(film.Score, "IMDB: 7.8");
  EXPECT_DOUBLE_EQ(film.ScoreValue, 7.8);
  EXPECT_FALSE(film.IsSeries);
  EXPECT_EQ(film.Genres, (std::vector<std::string>{"درام", "اکشن"}));

  const Movie& series = result.movies[1];
  EXPECT_EQ(series.Title, "The Show");  // no h2: the link text
  EXPECT_EQ(series.Image, "");          // an inline picture is no cover
  EXPECT_EQ(series.URL, "https://mirror.example/series/the-show/2024/");
  EXPECT_TRUE(series.IsSeries);
  EXPECT_EQ(series.Score, "85%");
  // A percentage maps onto a ten-point value: 85% gives 8.5.
  EXPECT_DOUBLE_EQ(series.ScoreValue, 8.5);
  EXPECT_TRUE(series.Genres.empty());

  const Movie& longTitle = result.movies[2];
  EXPECT_EQ(longTitle.Title, "فیلمی با نامی بسیار بلند که از هشتاد بایت بی");  // 79 bytes
  EXPECT_EQ(longTitle.Image, "https://cdn.example/covers/long.jpg");
  EXPECT_EQ(longTitle.Score, "92%");  // a bare percentage somewhere on the card
  EXPECT_DOUBLE_EQ(longTitle.ScoreValue, 9.2);

  const Movie& words = result.movies[3];
  EXPECT_EQ(words.Score, "عالی");  // a satisfaction text that is no number
  EXPECT_EQ(words.ScoreValue, 0);

  EXPECT_EQ(result.movies[4].Image, "https://img.example/second.jpg");
  EXPECT_EQ(result.movies[4].Genres, std::vector<std::string>{"کمدی"});

  // Wrapping the page in a BrowseResult checks that the JSON bridge writes an empty genre list as
  // an empty array instead of dropping the field.
  auto json =
      parseJSON(bridge::catalogJSON(BrowseResult{result.movies, result.page, result.totalPages}));
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["movies"][1]["genres"], Json::array());
}

TEST(F2MListTest, PlainArticlesAreCardsWhenNoEntryArticleExists) {
  auto document = html::Document::parse(f2mFixture("plain-articles.html"));
  ASSERT_TRUE(document);
  ListingPage listing = f2mReadListing(*document, "http://site");
  EXPECT_EQ(idsOf(listing.movies), (std::vector<std::string>{"404", "series__plain-series"}));
  EXPECT_EQ(listing.movies[0].URL, "http://site/404/plain-article/");
  EXPECT_EQ(listing.totalPages, 1);
}

// The films listing alone yields 4 cards and its 3 pages. The series listing's 500 is logged with
// the full address instead of failing the whole browse.
TEST(F2MListTest, AFailedListingIsLoggedAndTheOthersStillCount) {
  F2MSite f2m;
  f2m.site.page("/movies/page/2/", f2mFixture("movies.html"));
  f2m.site.status("/series/page/2/", 500);
  SourcePage result = browseF2M(f2m.app().catalogServices(), 2, "");
  EXPECT_EQ(result.movies.size(), 4u);
  EXPECT_EQ(result.page, 2);
  EXPECT_EQ(result.totalPages, 3);
  EXPECT_TRUE(f2m.logged("Browse error: HTTP 500 for " + f2m.base() + "/series/page/2/"));

  // Nothing readable at all: no cards, one page, no error for the page.
  F2MSite down;
  // With both listings failing, the result reports one page rather than zero.
  down.site.status("/movies/", 404);
  down.site.status("/series/", 503);
  result = browseF2M(down.app().catalogServices(), 1, "");
  EXPECT_TRUE(result.movies.empty());
  EXPECT_EQ(result.totalPages, 1);
  EXPECT_TRUE(down.logged("Scraped 0 items (page 1/1)"));
}

// With no genre the site root is searched too; its plain-articles cards come last, after the films
// and series listings in that order.
TEST(F2MListTest, SearchMergesTheListingsFirstOccurrenceWinning) {
  F2MSite f2m;
  f2m.site.route("/movies/",
                 [](const SiteRequest&) { return SiteReply::html(f2mFixture("movies.html")); });
  f2m.site.page("/series/", f2mFixture("series.html"));
  f2m.site.page("/", f2mFixture("plain-articles.html"));
  SourcePage result = searchF2M(f2m.app().catalogServices(), "show", "");
  EXPECT_EQ(idsOf(result.movies), (std::vector<std::string>{"101", "series__the-show", "202", "203",
                                                            "series__second-show", "303", "404",
                                                            "series__plain-series"}));
  EXPECT_EQ(result.totalPages, 1);  // the listings' paging is not used
  EXPECT_TRUE(f2m.logged("Search 'show' -> 8 results"));
}

}  // namespace
}  // namespace lumaro::catalog
