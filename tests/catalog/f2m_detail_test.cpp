#include <gtest/gtest.h>

#include "bridge/answers.h"
#include "catalog/f2m_test_support.h"
#include "core/catalog/dispatch.h"
#include "core/catalog/f2m.h"
#include "core/catalog/text.h"
#include "support/seeded_random.h"

namespace lumaro::catalog {
namespace {

using test::f2mFixture;
using test::F2MSite;

// The title as the page receives it: through the dispatch, parsed back from its JSON.
Json deliveredDetail(F2MSite& f2m, const std::string& id) {
  auto parsed = parseJSON(bridge::detailAnswer(f2m.app(), id, {}));
  EXPECT_TRUE(parsed);
  return parsed ? *parsed : Json();
}

std::vector<std::string> labelsOf(const Json& episodes) {
  std::vector<std::string> labels;
  for (const auto& e : episodes) {
    labels.push_back(e["label"].get<std::string>() + "@" + std::to_string(e["season"].get<int>()));
  }
  return labels;
}

TEST(F2MDetailTest, FilmPageGivesEveryField) {
  F2MSite f2m;
  f2m.site.page("/101/", f2mFixture("film-101.html"));
  const std::string base = f2m.base();
  Json d = deliveredDetail(f2m, "101");

  EXPECT_EQ(d["id"], "101");
  EXPECT_EQ(d["title"], "Film One (2023)");
  EXPECT_EQ(d["image"], base + "/wp-content/uploads/film-one-large.jpg");
  EXPECT_EQ(d["description"], "A quiet story about one long night.");
  EXPECT_EQ(d["has_dubbed"], true);
  EXPECT_EQ(d["has_subtitle"], true);
  // The first link of each quality wins; 2160 is tested after the usual resolutions, and a
  // text saying HD with no resolution anywhere is "HD". Relative links never count.
  EXPECT_EQ(lumaro::toJSON(d["downloads"]),
            R"({"dubbed":{"1080p":"https://dl.example/film.one.1080p.dubbed.mkv",)"
            R"("720p":"https://dl.example/film.one.720p.dubbed.mkv",)"
            R"("HD":"https://dl.example/film.one.web.dubbed.mkv"},)"
            R"("subtitle":{"2160p":"https://dl.example/film.one.2160.hardsub.mkv",)"
            R"("720p":"https://dl.example/Film.One.720p.SoftSub.mkv"}})");
  EXPECT_EQ(d["is_series"], false);
  EXPECT_EQ(d["episode_links"], Json::array());
  EXPECT_EQ(d["score"], "IMDB: 8.1");
  EXPECT_EQ(d["genre"], "drama");
  // The first eight names, then repeats dropped (the blank one was never a name).
  EXPECT_EQ(d["genres"], Json({"Drama", "اکشن", "جنایی", "کمدی", "تاریخی", "جنگی", "موزیک"}));
  EXPECT_EQ(d["page_url"], base + "/101/");
  EXPECT_EQ(d["duration"], "120 min");
  EXPECT_EQ(d["release_date"], "1402/05/12");
  EXPECT_EQ(d["publish_date"], "2023-08-03");
  EXPECT_EQ(d["country"], "آمریکا, انگلستان");
  EXPECT_EQ(d["actors"],
            Json({"Actor 01", "Actor 02", "Actor 03", "Actor 04", "Actor 05", "Actor 07",
                  "Actor 08", "Actor 09", "Actor 10", "Actor 11", "Actor 12"}));
  EXPECT_EQ(d["age_rating"], "PG-13");
  EXPECT_EQ(d["status"], "");
  EXPECT_EQ(d["next_episode"], "");
  EXPECT_EQ(d["network"], "");
}

TEST(F2MDetailTest, PageWithoutBlocksFallsBackToLinksAnywhere) {
  F2MSite f2m;
  f2m.site.page("/102/", f2mFixture("film-102.html"));
  Json d = deliveredDetail(f2m, "102");
  EXPECT_EQ(d["title"], "Film Two");
  EXPECT_EQ(d["description"], "فیلم با زیرنویس فارسی");
  EXPECT_EQ(d["image"], f2m.base() + "/wp-content/uploads/film-two.jpg");
  // Only the Persian words for subtitles on the page: the links are the subtitled group; no
  // 2160p or HD label in the fall-back.
  EXPECT_EQ(lumaro::toJSON(d["downloads"]),
            R"({"dubbed":{},"subtitle":{"1080p":"https://dl.example/film.two.mkv",)"
            R"("720p":"https://dl.example/film.two.720p.mkv"}})");
  EXPECT_EQ(d["has_subtitle"], true);
  EXPECT_EQ(d["has_dubbed"], false);
  // Genres from tags of 1 to 29 characters when the genre block is missing.
  EXPECT_EQ(d["genres"], Json({"Drama", "Crime"}));
  EXPECT_EQ(d["genre"], "drama");
  EXPECT_EQ(d["score"], "91%");
  EXPECT_EQ(d["age_rating"], "16+");
  EXPECT_EQ(d["is_series"], false);
}

TEST(F2MDetailTest, SeriesPageGivesDistinctEpisodesSortedBySeason) {
  F2MSite f2m;
  f2m.site.page("/series/the-show/", f2mFixture("series-the-show.html"));
  Json d = deliveredDetail(f2m, "series__the-show");
  EXPECT_EQ(d["page_url"], f2m.base() + "/series/the-show/");
  EXPECT_EQ(d["is_series"], true);
  EXPECT_EQ(d["title"], "The Show");
  EXPECT_EQ(d["image"], "https://img.example/the-show.jpg");
  EXPECT_EQ(d["score"], "IMDB: 8.4");
  EXPECT_EQ(d["genre"], "درام");
  EXPECT_EQ(d["status"], "در حال پخش");
  EXPECT_EQ(d["network"], "HBO");
  EXPECT_EQ(d["next_episode"], "1403/02/15");
  // Season 1 first, each season in page order; the same address twice is one episode, the
  // same file under another query is another; subtitle files and archives are no episodes.
  EXPECT_EQ(labelsOf(d["episode_links"]),
            (std::vector<std::string>{"S01E01.720p.Subtitle@1", "S01E02.HD.Dubbed@1",
                                      "Behind.The.Scenes.Special.Exte.2160p.Dubbed@1",
                                      "S02E01.1080p.Dubbed@2", "S02E07.480p.Dubbed@2",
                                      "S02E07.480p.Dubbed@2"}));
  EXPECT_EQ(d["episode_links"][1]["url"], "https://dl.example/The.Show.S01E02.HDTV.avi/");
  EXPECT_EQ(d["episode_links"][4]["url"],
            "https://dl.example/the.show.s02e07.480p.SoftSub.Dubbed.mp4?token=a");
  EXPECT_EQ(d["episode_links"][5]["url"],
            "https://dl.example/the.show.s02e07.480p.SoftSub.Dubbed.mp4?token=b");
}

TEST(F2MDetailTest, SeriesTestByAddressOrByEpisodeLinks) {
  F2MSite f2m;
  f2m.site.page("/series/empty/", "<h1>Nothing yet</h1>");
  f2m.site.page("/555/", R"(<h1>Mini</h1><a href="https://dl.example/Mini.S01E01.mkv">1</a>)");
  f2m.site.page("/556/", R"(<h1>Film</h1><a href="https://dl.example/Film.s01e01.mkv">1</a>)");

  Json empty = deliveredDetail(f2m, "series__empty");
  EXPECT_EQ(empty["is_series"], true);
  EXPECT_EQ(empty["episode_links"], Json::array());
  EXPECT_EQ(lumaro::toJSON(empty["downloads"]), R"({"dubbed":{},"subtitle":{}})");

  Json mini = deliveredDetail(f2m, "555");
  EXPECT_EQ(mini["is_series"], true);  // an address holding "S0"
  EXPECT_EQ(labelsOf(mini["episode_links"]), std::vector<std::string>{"S01E01.HD.Dubbed@1"});

  Json film = deliveredDetail(f2m, "556");  // "s0" in lower case is no series
  EXPECT_EQ(film["is_series"], false);
  EXPECT_EQ(film["episode_links"], Json::array());
}

TEST(F2MDetailTest, UnreadablePageIsLoggedAndAnsweredEmpty) {
  F2MSite f2m;
  EXPECT_EQ(bridge::detailAnswer(f2m.app(), "999", {}), "{}");
  EXPECT_TRUE(f2m.logged("Detail error: HTTP 404 for " + f2m.base() + "/999/"));
  EXPECT_EQ(f2m.app().detailCache().get("999"), nullptr);
}

TEST(F2MDetailTest, EpisodeFromLink) {
  struct Case {
    const char* href;
    const char* label;  // nullptr: no episode
    long long season;
  } cases[] = {
      {"https://d/Show.s02e07.1080p.mkv", "S02E07.1080p.Dubbed", 2},
      {"https://d/Show.S01E05.720p.Farsi.Sub.mkv?x=1", "S01E05.720p.Subtitle", 1},
      {"https://d/Show.S01E05.SoftSub.Dubbed.MP4", "S01E05.HD.Dubbed", 1},
      {"https://d/Show.S03E01.sub.avi", "S03E01.HD.Dubbed", 3},  // "Sub" is matched as written
      {"https://d/a/b/Show.S00E01.mkv//", "S00E01.HD.Dubbed", 1},
      {"https://d/folder/Extra.Footage.Without.Any.Code.480p.mkv",
       "Extra.Footage.Without.Any.Code.480p.Dubbed", 1},
      {"https://d/Show.S01E01.srt", nullptr, 0},
      {"https://d/Show.S01E01.mkv.zip", nullptr, 0},
      {"https://d/watch?file=Show.S01E01.mkv", nullptr, 0},
      {"/relative/Show.S01E01.mkv", nullptr, 0},
      {"http", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.href);
    auto episode = episodeFromLink(c.href);
    if (c.label == nullptr) {
      EXPECT_FALSE(episode);
      continue;
    }
    ASSERT_TRUE(episode);
    EXPECT_EQ(episode->Label, c.label);
    EXPECT_EQ(episode->URL, c.href);
    EXPECT_EQ(episode->Season, c.season);
  }
}

// A file name is read in one pass for its quality, kind and code; over random names it must
// say what the separate readings say: the numbers it contains, "Sub" without "Dubbed", the
// leftmost code (upper-cased into the label) or else the start of the name, and the season.
TEST(F2MDetailTest, EpisodeFileNamesReadInOnePassAsByEachReading) {
  const std::vector<std::string> pieces = {
      "S01E05", "s2e7", "S123E4", "S1", "E01", "Sub", "SoftSub", "Dubbed", "Dub", "1080",
      "720",    "480",  "2160",   "0",  "108", "p",   ".",       "Show",   "D",   "فصل 3"};
  test::SeededRandom random(2026);
  for (int round = 0; round < 5000; ++round) {
    std::string name = random.joined(pieces, 7);
    // Built by appending: g++ 12 misreads "+" chains of strings as overlapping copies.
    const std::string fileName = std::string(name).append(".mkv");
    const std::string href = std::string("https://d/x/").append(fileName);
    SCOPED_TRACE(href);
    auto episode = episodeFromLink(href);
    ASSERT_TRUE(episode);
    auto code = findEpisodeCode(fileName);
    std::string label = code ? asciiUpper(code->code) : std::string(cutToBytes(fileName, 30));
    label.append(".").append(qualityOf(fileName, "")).append(".");
    label += contains(fileName, "Sub") && !contains(fileName, "Dubbed") ? "Subtitle" : "Dubbed";
    EXPECT_EQ(episode->Label, label);
    EXPECT_EQ(episode->Season, parseSeason(fileName, href));
  }
}

}  // namespace
}  // namespace lumaro::catalog
