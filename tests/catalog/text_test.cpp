#include <gtest/gtest.h>
#include <re2/re2.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "core/catalog/patterns.h"
#include "core/catalog/text.h"
#include "support/seeded_random.h"

namespace lumaro::catalog {
namespace {

TEST(CatalogPatternsTest, EveryPatternCompiles) {
  int count = 0;
  patterns().forEach([&count](const RE2& re) {
    EXPECT_TRUE(re.ok()) << re.pattern() << ": " << re.error();
    ++count;
  });
  EXPECT_EQ(count, 13);
}

TEST(CatalogTextTest, AbsURLForms) {
  struct Case {
    const char* raw;
    const char* expected;
  } cases[] = {
      {"  //cdn.example/a.jpg \t", "https://cdn.example/a.jpg"},
      {"/wp/a.jpg", "http://127.0.0.1:8080/wp/a.jpg"},
      {"https://x.example/y?z=1", "https://x.example/y?z=1"},
      {"http://x.example/y", "http://x.example/y"},
      {"poster.jpg", "https://poster.jpg"},
      {"data:image/png;base64,AAAA", ""},
      {"  data:image/gif;base64,R0", ""},
      {"", ""},
      {"\u00A0\u3000 ", ""},  // Unicode blanks only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(absURL(c.raw, "http://127.0.0.1:8080"), c.expected);
  }
}

// The one-pass reading of the four numbers finds exactly the ones the text contains, at its
// edges and where they overlap ("7200", "10800", "21600"), over random digit texts.
TEST(CatalogTextTest, QualityNumbersAreThoseTheTextContains) {
  test::SeededRandom random(99);
  for (int round = 0; round < 20000; ++round) {
    std::string text = random.textOf("0124678x", 13);
    unsigned expected =
        (contains(text, "2160") ? kNumber2160 : 0u) | (contains(text, "1080") ? kNumber1080 : 0u) |
        (contains(text, "720") ? kNumber720 : 0u) | (contains(text, "480") ? kNumber480 : 0u);
    ASSERT_EQ(qualityNumbersIn(text), expected) << text;
  }
}

TEST(CatalogTextTest, QualityPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    const char* expected;
  } cases[] = {
      {"Film.720p.and.1080p", "", "1080p"}, {"1080", "https://h/Film.2160p.mkv", "2160p"},
      {"Film.480p.mkv", "", "480p"},        {"720", "480", "720p"},
      {"Film.BluRay.mkv", "", "HD"},        {"", "", "HD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(qualityOf(c.a, c.b), c.expected);
  }
}

TEST(CatalogTextTest, SeasonFromCodeOrPersianWord) {
  struct Case {
    const char* a;
    const char* b;
    long long expected;
  } cases[] = {
      {"Show.S02E07.720p.mkv", "", 2},
      {"show.s03e10.mkv", "", 3},
      {"x", "https://h/Show.S04E01.mkv", 4},  // the code may stand in the address
      {"Show.S00E01.mkv", "", 1},             // season 00 is no season
      {"Show.S00E01.mkv", "فصل 3", 1},        // the season word counts only in the first text
      {"فصل 3 قسمت 2", "x", 3},
      {"فصل۳", "", 1},                         // Persian digits are no \d
      {"S00E01 S03E01", "", 1},                // only the first code is looked at
      {"فصل 99999999999999999999999", "", 1},  // a number that does not fit is no match
      {"S12E100", "", 12},
      {"no season", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(parseSeason(c.a, c.b), c.expected);
  }
}

TEST(CatalogTextTest, EpisodeCodeGroups) {
  auto code = findEpisodeCode("Show.s02e07.1080p.mkv");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->code, "s02e07");
  EXPECT_EQ(code->season, "02");
  EXPECT_EQ(code->episode, "07");
  EXPECT_FALSE(findEpisodeCode("Show.E07.mkv"));
}

// Episode codes and season words are read by hand; they must find what these patterns find.
TEST(CatalogTextTest, EpisodeCodeAndSeasonWordAgreeWithTheirPatterns) {
  const RE2 code(R"((?i)(S(\d{1,2})E(\d{1,3})))");
  const RE2 seasonWord(R"(فصل\s*(\d+))");
  ASSERT_TRUE(code.ok() && seasonWord.ok());
  const std::vector<std::string> pieces = {"S", "s", "E",  "e",  "0", "1",   "2", "9",
                                           ".", " ", "\t", "\v", "x", "فصل", "۳", "\xD9"};
  std::mt19937 random(20261215);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = std::uniform_int_distribution<int>(0, 12)(random); n > 0; --n)
      text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    SCOPED_TRACE(text);
    re2::StringPiece whole, season, episode;
    auto found = findEpisodeCode(text);
    ASSERT_EQ(found.has_value(), RE2::PartialMatch(text, code, &whole, &season, &episode));
    if (found) {
      EXPECT_EQ(found->code, std::string(whole));
      EXPECT_EQ(found->season, std::string(season));
      EXPECT_EQ(found->episode, std::string(episode));
    }
    // Without a code, the season is the season word's number (1 when there is none or it is 0).
    if (!found) {
      re2::StringPiece digits;
      long long expected = 1;
      if (RE2::PartialMatch(text, seasonWord, &digits)) {
        long long value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc() && end == digits.data() + digits.size() && value > 0)
          expected = value;
      }
      EXPECT_EQ(parseSeason(text, ""), expected);
    }
  }
}

TEST(CatalogTextTest, UniqueStringsTrimsUnicodeBlanksAndKeepsFirstOccurrence) {
  EXPECT_EQ(uniqueStrings({" a ", "a", "", "\u3000b\u00A0", "b", "c", "\t"}),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(uniqueStrings({}).empty());
  // The zero-width non-joiner is part of a word, not a blank.
  EXPECT_EQ(uniqueStrings({"\u200Cx"}), (std::vector<std::string>{"\u200Cx"}));
}

TEST(CatalogTextTest, LatinDigits) {
  EXPECT_EQ(toLatinDigits("۱۴۰۲/۰۵/۱۲"), "1402/05/12");
  EXPECT_EQ(toLatinDigits("٠١٢٣٤٥٦٧٨٩"), "0123456789");
  EXPECT_EQ(toLatinDigits("فصل ۹ - S1"), "فصل 9 - S1");
  EXPECT_EQ(toLatinDigits("\xDB"), "\xDB");  // a cut-off character is left alone
}

TEST(CatalogTextTest, CutAtNextLabel) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"در حال پخش شبکه: HBO", "در حال پخش"},
      {" : پایان یافته — ", "پایان یافته"},
      {"وضعیت: x", ""},  // a label at the very start leaves nothing
      {"HBO\u00A0|", "HBO"},
      {"Netflix رده\u200Cسنی PG", "Netflix"},
      {"Netflix ردهسنی PG", "Netflix"},
      {"•\uFF1A·–value\u2014-", "value"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cutAtNextLabel(c.text), c.expected);
  }
}

TEST(CatalogTextTest, GenreTable) {
  EXPECT_EQ(englishGenre("درام"), "Drama");
  EXPECT_EQ(englishGenre("علمی تخیلی"), "Sci-Fi");
  EXPECT_EQ(englishGenre("هیجان\u200Cانگیز"), "Thriller");
  EXPECT_EQ(englishGenre("هیجان انگیز"), "Thriller");
  EXPECT_EQ(englishGenre("موزیک"), "Music");
  EXPECT_FALSE(englishGenre("Drama"));
  EXPECT_FALSE(englishGenre(" درام"));  // exact keys only
}

TEST(CatalogTextTest, ByteCutNeverSplitsACharacter) {
  EXPECT_EQ(cutToBytes("short", 80), "short");
  EXPECT_EQ(cutToBytes(std::string(81, 'a'), 80), std::string(80, 'a'));
  std::string persian = "a";
  for (int i = 0; i < 50; ++i)
    persian += "ش";  // two bytes each
  std::string cut(cutToBytes(persian, 80));
  EXPECT_EQ(cut.size(), 79u);
  EXPECT_EQ(characterCount(cut), 40u);
  EXPECT_EQ(trimSpace("\u2003 x y \u3000\n"), "x y");
}

}  // namespace
}  // namespace lumaro::catalog
