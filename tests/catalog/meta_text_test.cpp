#include <gtest/gtest.h>

#include "core/catalog/meta_text.h"
#include "core/catalog/text.h"
#include "support/seeded_random.h"

namespace lumaro::catalog {
namespace {

Detail fill(const MetaSources& sources) {
  Detail detail;
  fillMeta(sources, detail);
  return detail;
}

TEST(CatalogMetaTest, DatesAndDurationTakeEitherColonAndComeOutInLatinDigits) {
  struct Case {
    const char* page;
    const char* duration;
    const char* release;
    const char* publish;
  } cases[] = {
      {"مدت زمان : ۱۲۰ دقیقه\nاکران: ۱۴۰۲/۰۵/۱۲\nانتشار：2023-01-05", "120 min", "1402/05/12",
       "2023-01-05"},
      {"زمان：95", "95 min", "", ""},
      {"زمان 95 دقیقه", "", "", ""},          // no colon: not the label form
      {"مدت زمان: 1234", "123 min", "", ""},  // at most three digits are read
      {"اکران: 12", "", "", ""},              // too short for a date
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    Detail d = fill({.pageText = c.page});
    EXPECT_EQ(d.Duration, c.duration);
    EXPECT_EQ(d.ReleaseDate, c.release);
    EXPECT_EQ(d.PublishDate, c.publish);
  }
}

TEST(CatalogMetaTest, AgeRatingFromLabelOrAgedesBlock) {
  EXPECT_EQ(fill({.pageText = "رده\u200Cسنی: PG-13 کیفیت"}).AgeRating, "PG-13");
  EXPECT_EQ(fill({.pageText = "رده سنی R"}).AgeRating, "R");
  EXPECT_EQ(fill({.pageText = "x", .ageDesText = " Age 16+ "}).AgeRating, "16+");
  // The label wins over the block; a block too long is ignored.
  EXPECT_EQ(fill({.pageText = "ردهسنی: TV-MA", .ageDesText = "Age 12"}).AgeRating, "TV-MA");
  EXPECT_EQ(fill({.pageText = "x", .ageDesText = "Age 12345678901"}).AgeRating, "");
}

TEST(CatalogMetaTest, StatusRunningIntoTheNetworkLabelIsCutThere) {
  MetaSources sources{.pageText = "whole page",
                      .lines = {"intro", "وضعیت: در حال پخش شبکه: HBO", "قسمت بعدی: ۱۴۰۳/۰۱/۰۱"}};
  Detail d = fill(sources);
  EXPECT_EQ(d.Status, "در حال پخش");
  EXPECT_EQ(d.Network, "HBO");
  EXPECT_EQ(d.NextEpisode, "1403/01/01");
}

TEST(CatalogMetaTest, LabelSearchStopsAtTheFirstMatchingLineThenFallsBackToPageText) {
  const RE2& status = patterns().status;
  // The first matching line decides even when its value is cut to nothing.
  EXPECT_EQ(
      labelSearch(status, {.pageText = "وضعیت: Ended", .lines = {"وضعیت: شبکه x", "وضعیت: y1"}}),
      "");
  EXPECT_EQ(labelSearch(status, {.pageText = "a\nوضعیت : Ended<b>", .lines = {"none"}}), "Ended");
  EXPECT_EQ(labelSearch(status, {.pageText = "nothing", .lines = {}}), "");
  // Lines are passed over by the text a pattern must start with; an optional last letter, an
  // alternative or a special first character is never required.
  struct Case {
    const char* pattern;
    const char* line;
    const char* expected;
  } cases[] = {
      {R"(ab?c(\d))", "x ac5", "5"},     {R"(ab*(\d))", "a7", "7"},
      {R"(ab{0,2}(\d))", "a7", "7"},     {R"(xy|z(\d))", "z3", "3"},
      {R"(شبکه\s*(\d))", "شبکه 4", "4"}, {R"(شبکه?(\d))", "شبک4", "4"},
      {R"(\d(\d))", "42", "2"},          {R"(ab(\d))", "a b1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const RE2 pattern(c.pattern);
    ASSERT_TRUE(pattern.ok());
    EXPECT_EQ(labelSearch(pattern, {.pageText = "", .lines = {"none", c.line}}), c.expected);
  }
  // The status block is used only when the label gave nothing.
  EXPECT_EQ(fill({.pageText = "x", .vazzitText = " پایان یافته "}).Status, "پایان یافته");
  EXPECT_EQ(fill({.pageText = "x", .vazzitText = std::string(31, 'a')}).Status, "");
}

// A label's value is cut to its length by the search, not by a counted repeat in its pattern:
// over random lines (long values, Persian letters, stray bytes, breaks and spaces around the
// colon) the search answers as the counted patterns did, in a line and in the page text.
TEST(CatalogMetaTest, LabelValuesAreCutAsCountedPatternsCutThem) {
  const Patterns& p = patterns();
  struct Label {
    const RE2& pattern;
    const RE2 counted;
    std::size_t most;
  } labels[] = {
      {p.status, R"(وضعیت\s*[:：]\s*([^\n\r<]{2,80}))", 80},
      {p.nextEpisode, R"(قسمت\s*بعدی\s*[:：]\s*([^\n\r<]{2,120}))", 120},
      {p.network, R"(شبکه\s*[:：]\s*([^\n\r<]{2,100}))", 100},
  };
  const std::vector<std::string> pieces = {
      "وضعیت", "قسمت بعدی", "شبکه", ":",    "：",   " ",   "\t",   "\n",     "<",
      "a",     "ب",         "۱",    "\xD9", "\x80", "x y", "پخش ", "\u200C", std::string(37, 'z')};
  test::SeededRandom random(1215);
  for (int round = 0; round < 4000; ++round) {
    std::string text = random.joined(pieces, 18);
    SCOPED_TRACE(text);
    for (const Label& label : labels) {
      ASSERT_TRUE(label.counted.ok());
      std::string expected;
      if (auto value = firstGroup(label.counted, text)) expected = cutAtNextLabel(*value);
      ASSERT_EQ(labelSearch(label.pattern, {.pageText = "", .lines = {text}}, label.most),
                expected);
      ASSERT_EQ(labelSearch(label.pattern, {.pageText = text, .lines = {}}, label.most), expected);
    }
  }
}

TEST(CatalogMetaTest, CountryFromLinksElseFromTheLabelLine) {
  std::string tooLong(40, 'x');
  EXPECT_EQ(fill({.pageText = "کشور سازنده: Ignored",
                  .countryLinkTexts = {" USA ", "UK", "USA", tooLong, ""}})
                .Country,
            "USA, UK");
  EXPECT_EQ(fill({.pageText = "کشور سازنده: آمریکا، کانادا\nزبان: انگلیسی"}).Country,
            "آمریکا، کانادا");
  EXPECT_EQ(fill({.pageText = "کشور سازنده آمریکا"}).Country, "آمریکا");
  EXPECT_EQ(fill({.pageText = "کشور سازنده: " + std::string(60, 'y')}).Country, "");
}

TEST(CatalogMetaTest, ActorsFromLinksKeepTheFirstTwelveBeforeDroppingRepeats) {
  std::vector<std::string> links;
  for (int i = 0; i < 20; ++i)
    links.push_back("Actor " + std::to_string(i % 10));
  links.insert(links.begin(), "Al");  // two characters: too short
  Detail d = fill({.pageText = "بازیگران: Not, Used", .actorLinkTexts = links});
  // The first 12 accepted links hold ten distinct names.
  ASSERT_EQ(d.Actors.size(), 10u);
  EXPECT_EQ(d.Actors.front(), "Actor 0");
  EXPECT_EQ(d.Actors.back(), "Actor 9");
}

TEST(CatalogMetaTest, ActorsFallBackToTheLabelListSplitAtCommasAndBars) {
  Detail d = fill({.pageText = "ستارگان: Ann Lee، Bo Chan | Cy Dee,  , Dan Eve\nکارگردان: Z"});
  EXPECT_EQ(d.Actors, (std::vector<std::string>{"Ann Lee", "Bo Chan", "Cy Dee", "Dan Eve"}));
}

TEST(CatalogMetaTest, ReaderValuesStayWhenNothingIsFound) {
  Detail d;
  d.Country = "given";
  d.Actors = {"given"};
  fillMeta({.pageText = "nothing at all"}, d);
  EXPECT_EQ(d.Country, "given");
  EXPECT_EQ(d.Actors, std::vector<std::string>{"given"});
  EXPECT_EQ(d.Duration, "");
}

}  // namespace
}  // namespace lumaro::catalog
