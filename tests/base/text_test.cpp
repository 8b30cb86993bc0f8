#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/base/text.h"
#include "support/seeded_random.h"

namespace lumaro::base {
namespace {

TEST(BaseTextTest, AsciiCaseLeavesOtherBytesAlone) {
  // "É" (C3 89) and the Turkish dotted "İ" (C4 B0) are not ASCII letters.
  EXPECT_EQ(asciiLower("AbZ-\xC3\x89-\xC4\xB0"), "abz-\xC3\x89-\xC4\xB0");
  EXPECT_EQ(asciiUpper("azA@[`{\xC3\xA9"), "AZA@[`{\xC3\xA9");
}

TEST(BaseTextTest, CapitaliseWords) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"attack on titan", "Attack On Titan"},
      {"sci-fi/drama", "Sci-Fi/Drama"},
      {"snake_case words", "Snake_case Words"},  // "_" continues a word
      {"2nd season", "2nd Season"},
      {"\xD8\xB4x", "\xD8\xB4x"},  // a Persian letter starts the word, so "x" stays
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(capitaliseWords(c.in), c.out) << c.in;
}

TEST(BaseTextTest, Base64) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"\xFB\xFF\xBF", "+/+/"},
               {std::string("\xFF\xFE\x00", 3), "//4A"}};
  for (const auto& c : cases)
    EXPECT_EQ(base64Encode(c.in), c.out) << c.in;
}

TEST(BaseTextTest, UTF8Validity) {
  EXPECT_TRUE(isValidUTF8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_TRUE(isValidUTF8(""));
  // Overlong, surrogate, past U+10FFFF, cut off, a lone continuation, a bad continuation.
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3",
                          "\x80", "\xF0\x9F\x98", "\xC3("}) {
    EXPECT_FALSE(isValidUTF8(bad)) << bad;
  }
}

TEST(BaseTextTest, UTF8RoundTripAndCounting) {
  std::string out;
  for (char32_t cp : {U'a', U'\u00E9', U'\u0634', U'\u3000', U'\U0001F600', U'\U0010FFFF'})
    appendUTF8(out, cp);
  EXPECT_EQ(out, "a\xC3\xA9\xD8\xB4\xE3\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(characterCount(out), 6u);
  EXPECT_EQ(decodeUTF8At(out, 3).codePoint, U'\u0634');
  EXPECT_EQ(decodeUTF8At(out, 3).length, 2u);
  // An invalid byte is one character of its own.
  EXPECT_EQ(characterCount("a\xFF\x80z"), 4u);
  EXPECT_EQ(decodeUTF8At("\xE2\x82", 0).codePoint, kInvalidCharacter);
}

TEST(BaseTextTest, CutToBytesNeverSplitsACharacter) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"abc", 5, "abc"},
      {"ab\xD8\xB4", 3, "ab"},
      {"ab\xD8\xB4", 4, "ab\xD8\xB4"},
      {"a\xF0\x9F\x98\x80", 4, "a"},  // inside a four-byte character
      {"a\xF0\x9F\x98\x80", 1, "a"},
      {std::string(81, 'a'), 80, std::string(80, 'a')},
      // A run of stray continuation bytes is cut where the limit falls, after three steps.
      {"a\x80\x80\x80\x80\x80\x80", 5, "a\x80"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cutToBytes(c.text, c.max), c.out) << c.text << " / " << c.max;
}

TEST(BaseTextTest, TrimSpaceTakesUnicodeSpaceOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\xC2\xA0\xE3\x80\x80 text \xE2\x80\xA8\t", "text"},  // NBSP, ideographic, separator
      {"\xE2\x80\x83 x y \xE3\x80\x80\n", "x y"},            // em space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},                    // zero-width space is no space
      {"\xE2\x80\x8C"
       "x",
       "\xE2\x80\x8C"
       "x"},                       // nor the zero-width non-joiner
      {" \xC3", "\xC3"},           // a cut-off character is no space
      {"x\xC2 ", "x\xC2"},         // a broken sequence never reads as a space
      {"\xC0\xA0x", "\xC0\xA0x"},  // nor does an overlong one
      {"\xC2\x85x\x0B", "x"},      // next line and vertical tab
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trimSpace(c.in), c.out) << c.in;
  // trimSpace looks only at edges that may hold a space: it must answer as the full trim does,
  // for random texts of spaces, letters, pieces of spaces and broken sequences.
  const std::string_view bytes = " \tx\xC2\xA0\x85\xE2\x80\x83\xE3\xDB\x8C\xE1\x9A";
  test::SeededRandom random(5);
  for (int round = 0; round < 20000; ++round) {
    std::string text = random.textOf(bytes, 9);
    ASSERT_EQ(trimSpace(text), trimCharactersWhere(text, isUnicodeSpace)) << text;
  }
}

TEST(BaseTextTest, TrimBlanksTakesOnlyTheGivenBytes) {
  EXPECT_EQ(trimBlanks(" \t\v\f\r\nx y\n"), "x y");
  EXPECT_EQ(trimBlanks("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // NBSP is not ASCII blank
  EXPECT_EQ(trimBlanks("\vx \r\n", " \t\r\n"), "\vx");  // header lines keep a vertical tab
  EXPECT_EQ(trimBlanks("\tx  ", " "), "\tx");
  EXPECT_EQ(trimBlanks("    ", " "), "");
}

TEST(BaseTextTest, CollapseWhiteSpace) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  a \t\n b\r\n\fc  ", "a b c"}, {"a\vb", "a\vb"},  // a vertical tab is not collapsed
      {"a\xC2\xA0 b", "a\xC2\xA0 b"},   {" \t ", ""},     {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(collapseWhiteSpace(c.in), c.out) << c.in;
}

TEST(BaseTextTest, ReservedNameCharacters) {
  std::string name = std::string("a<b>c:d\"e/f\\g|h?i*j", 19) + std::string(1, '\0') + "k";
  EXPECT_EQ(replaceReservedNameCharacters(name, NulInName::replaced), "a_b_c_d_e_f_g_h_i_j_k");
  EXPECT_EQ(replaceReservedNameCharacters(name, NulInName::kept),
            std::string("a_b_c_d_e_f_g_h_i_j", 19) + std::string(1, '\0') + "k");
  EXPECT_EQ(replaceReservedNameCharacters("Film.2024 (HD) [x]", NulInName::replaced),
            "Film.2024 (HD) [x]");
}

TEST(BaseTextTest, Contains) {
  EXPECT_TRUE(contains("Show.S01E02.mkv", ".mkv"));
  EXPECT_TRUE(contains("abc", ""));
  EXPECT_FALSE(contains("Show.MKV", ".mkv"));  // case counts
  EXPECT_FALSE(contains("", "a"));
}

// The search anchors on a part's rarest byte, wherever it lies in the part: it must answer as
// std::string_view::find does for every text, part and starting place, at the edges too.
TEST(BaseTextTest, FindTextAnswersAsFind) {
  struct Case {
    std::string_view text, part;
    std::size_t from;
  } cases[] = {
      {"https://x/actors/a", "/actors/", 0},
      {"aaab", "ab", 0},
      {"ab", "ab", 1},
      {"ab", "", 2},
      {"ab", "", 3},
      {"\xD9\x88\xD8\xB6", "\xD8\xB6", 0},
      {"xq", "q", 0},
      {"qx", "qx", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.part));
    EXPECT_EQ(findText(c.text, c.part, c.from), c.text.find(c.part, c.from));
  }
  // Random texts over a few bytes, common and rare, so parts recur and overlap.
  const std::string_view alphabet =
      "ae/q\xD9\x88"
      "0";  // split so the escape ends before "0"
  test::SeededRandom random(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string text = random.textOf(alphabet, 200);
    std::string part = random.textOf(alphabet, 5);
    std::size_t from = random.below(text.size() + 2);
    ASSERT_EQ(findText(text, part, from), std::string_view(text).find(part, from))
        << text << " / " << part << " from " << from;
  }
}

}  // namespace
}  // namespace lumaro::base
