/*
 * Checks the exact JSON text bridge::catalogJSON writes for Movie, BrowseResult and Detail
 * records: keys in a fixed order, empty lists written as arrays, map keys in byte order, and
 * invalid UTF-8 replaced instead of failing. Whole-string comparisons pin the key order, and
 * parsing the output back is used where only values matter.
 */
#include <gtest/gtest.h>

#include "bridge/answers.h"
#include "core/catalog/records.h"

namespace lumaro::catalog {
namespace {

TEST(CatalogJsonTest, MovieAndBrowseResultKeepKeyOrderAndWriteEmptyListsAsArrays) {
  // The positional initializer fills id, title, image, url, score text, numeric score, series flag
  // and genres, the same order the expected keys are written in.
  Movie movie{"123", "Title", "https://h/p.jpg", "https://h/123/", "IMDB: 7.5", 7.5, false, {}};
  EXPECT_EQ(bridge::catalogJSON(movie),
            R"({"id":"123","title":"Title","image":"https://h/p.jpg","url":"https://h/123/",)"
            R"("score":"IMDB: 7.5","score_value":7.5,"is_series":false,"genres":[]})");

  EXPECT_EQ(bridge::catalogJSON(BrowseResult{{}, 1, 1}),
            R"({"movies":[],"page":1,"total_pages":1})");
  BrowseResult two{{movie, movie}, 3, 9};
  // Persian genre names check that non-ASCII text survives the write and the parse back unchanged.
  two.Movies[1].Genres = {"درام", "اکشن"};
  auto parsed = parseJSON(bridge::catalogJSON(two));
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["movies"].size(), 2u);
  EXPECT_EQ((*parsed)["movies"][1]["genres"][0], "درام");
  EXPECT_EQ((*parsed)["total_pages"], 9);
}

TEST(CatalogJsonTest, DetailWritesEveryKeyInOrderWithMapsInByteOrder) {
  Detail d;
  d.ID = "series__show";
  d.Title = "Show";
  d.HasDubbed = true;
  // Inserted out of order: the labels must come out in byte order.
  for (const char* label : {"HD", "720p", "480p", "2160p", "1080p"}) {
    // Byte order puts digits before capital letters, so "1080p" precedes "720p" because '1' < '7',
    // and "HD" comes last.
    d.Downloads["subtitle"][label] = std::string("https://f/") + label;
  }
  // Touching "dubbed" through operator[] creates an empty group, which must still be written as {}
  // ahead of "subtitle".
  d.Downloads["dubbed"];
  d.IsSeries = true;
  d.EpisodeLinks = {{"S01E01.720p.Dubbed", "https://f/e1.mkv", 1}};
  d.Genre = "drama";
  d.Duration = "50 min";
  d.Actors = {"A B"};

  EXPECT_EQ(
      bridge::catalogJSON(d),
      R"({"id":"series__show","title":"Show","image":"","description":"",)"
      R"("has_subtitle":false,"has_dubbed":true,"downloads":{"dubbed":{},"subtitle":{)"
      R"("1080p":"https://f/1080p","2160p":"https://f/2160p","480p":"https://f/480p",)"
      R"("720p":"https://f/720p","HD":"https://f/HD"}},"is_series":true,)"
      R"("episode_links":[{"label":"S01E01.720p.Dubbed","url":"https://f/e1.mkv","season":1}],)"
      R"("score":"","genre":"drama","genres":[],"page_url":"","duration":"50 min",)"
      R"("release_date":"","publish_date":"","country":"","actors":["A B"],)"
      R"("age_rating":"","status":"","next_episode":"","network":""})");

  // A record that was never filled still has arrays and an (empty) downloads object.
  EXPECT_EQ(parseJSON(bridge::catalogJSON(Detail{}))->at("episode_links"), Json::array());
  EXPECT_EQ(parseJSON(bridge::catalogJSON(Detail{}))->at("downloads"), Json::object());
}

TEST(CatalogJsonTest, InvalidUtf8FromASiteIsRepairedNotFatal) {
  Movie movie;
  // 0xFF and 0xFE can never occur in valid UTF-8; each is expected to become one U+FFFD, so the
  // output still parses.
  movie.Title = std::string("bad \xff\xfe title");
  auto parsed = parseJSON(bridge::catalogJSON(movie));
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["title"], "bad \uFFFD\uFFFD title");
}

}  // namespace
}  // namespace lumaro::catalog
