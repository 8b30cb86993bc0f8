/*
 * Tests the decoding of subtitle bytes into UTF-8. The Windows-1256 table is checked against
 * glibc's iconv. The tests also cover the order of rules decodeSubtitleBytes uses to choose an
 * encoding, the zero-byte count that separates a code page from UTF-16 without a mark, surrogate
 * handling in UTF-16, and UTF-8 validation. iconvConvert both supplies expected output and builds
 * encoded inputs from readable UTF-8, so each case is written once as text.
 */
#include "core/subtitles/text_decoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

namespace lumaro::subtitles {
namespace {

// glibc's converter, the reference for the code pages.
std::optional<std::string> iconvConvert(const char* from, const char* to, const std::string& in) {
  // iconv_open takes the target encoding first.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Four bytes per input byte plus 16, so a single iconv call has room for the whole output.
  std::string out(in.size() * 4 + 16, '\0');
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // Invalid or incomplete input makes iconv fail, and the helper then reports no result.
  if (rc == static_cast<size_t>(-1)) return std::nullopt;
  // Shrinks the buffer to the bytes iconv actually wrote.
  out.resize(out.size() - outLeft);
  return out;
}

std::string bytes(std::initializer_list<unsigned char> list) {
  return std::string(list.begin(), list.end());
}

TEST(SubtitleDecoding, EveryHighByteOfWindows1256MatchesIconv) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string one(1, static_cast<char>(b));
    auto expected = iconvConvert("CP1256", "UTF-8", one);
    // ASSERT stops the loop at once if glibc has no CP1256 converter.
    ASSERT_TRUE(expected) << "iconv has no CP1256";
    EXPECT_EQ(decodeWindows1256(one), *expected) << "byte 0x" << std::hex << b;
  }
  std::string ascii;
  for (int b = 0; b < 0x80; ++b)
    ascii += static_cast<char>(b);
  // The 128 bytes below 0x80 must pass through unchanged.
  EXPECT_EQ(decodeWindows1256(ascii), ascii);
}

TEST(SubtitleDecoding, PicksTheEncodingByTheRulesInOrder) {
  // Long enough that UTF-16 shows more than 50 zero bytes in its first 400 bytes.
  std::string persian;
  for (int cue = 1; cue <= 4; ++cue) {
    persian += std::to_string(cue) + "\n00:00:0" + std::to_string(cue) +
               ",000 --> 00:00:05,000\nچشم‌انداز پاک و ژرف گرگ\n\n";
  }
  auto cp1256 = iconvConvert("UTF-8", "CP1256", persian);
  auto utf16le = iconvConvert("UTF-8", "UTF-16LE", persian);
  auto utf16be = iconvConvert("UTF-8", "UTF-16BE", persian);
  // All-ASCII UTF-16 is valid UTF-8 as well (text and zero bytes), so its zeros must decide.
  const std::string english = "1\n00:00:01,000 --> 00:00:02,000\nHello there\n";
  auto englishLE = iconvConvert("UTF-8", "UTF-16LE", english);
  auto englishBE = iconvConvert("UTF-8", "UTF-16BE", english);
  ASSERT_TRUE(cp1256 && utf16le && utf16be && englishLE && englishBE);
  // All-ASCII UTF-16 is valid UTF-8, so a validity check alone would misread it.
  ASSERT_TRUE(isValidUTF8(*englishLE));
  // The Windows-1256 bytes fail validity, so they cannot be taken for UTF-8.
  ASSERT_FALSE(isValidUTF8(*cp1256));

  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  } cases[] = {
      {"UTF-8 with a byte-order mark keeps CRLF for the converter",
       "\xEF\xBB\xBF"
       "1\r\n00:00:01,000 --> 00:00:02,000\r\nH\xC3\xA9llo\r\n",
       "1\r\n00:00:01,000 --> 00:00:02,000\r\nH\xC3\xA9llo\r\n"},
      {"a byte-order mark keeps even invalid UTF-8 as it is", "\xEF\xBB\xBF\xFFx", "\xFFx"},
      {"valid UTF-8 without a mark", persian, persian},
      {"Windows-1256 Persian text", *cp1256, persian},
      {"UTF-16 little-endian without a mark", *utf16le, persian},
      {"UTF-16 little-endian with a mark", "\xFF\xFE" + *utf16le, persian},
      {"UTF-16 big-endian with a mark", "\xFE\xFF" + *utf16be, persian},
      {"English UTF-16 little-endian without a mark", *englishLE, english},
      {"English UTF-16 big-endian without a mark", *englishBE, english},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodeSubtitleBytes(c.input), c.expected);
  }
}

// Pins the threshold: 50 zeros keeps Windows-1256, and 51 switches to little-endian UTF-16.
TEST(SubtitleDecoding, ZeroCountAtOddPositionsSplitsCodePageFromUTF16) {
  // 0xC7 makes the text invalid UTF-8; zeros sit at odd positions only.
  auto withZeros = [](int zeros) {
    std::string s(400, 'a');
    s[0] = '\xC7';
    for (int k = 0; k < zeros; ++k)
      s[2 * k + 1] = '\0';
    return s;
  };
  std::string fifty = withZeros(50);
  EXPECT_EQ(decodeSubtitleBytes(fifty), decodeWindows1256(fifty));
  std::string fiftyOne = withZeros(51);
  EXPECT_EQ(decodeSubtitleBytes(fiftyOne), decodeUTF16(fiftyOne, true));
  // Zeros past position 399 do not count.
  std::string late = withZeros(0) + std::string(200, '\0');
  EXPECT_EQ(decodeSubtitleBytes(late), decodeWindows1256(late));
}

TEST(SubtitleDecoding, UTF16SurrogatesAndOddBytes) {
  struct Case {
    const char* what;
    std::string input;
    bool little;
    std::string expected;
  } cases[] = {
      {"a pair forms one character", bytes({0x3D, 0xD8, 0x00, 0xDE}), true, "\xF0\x9F\x98\x80"},
      {"big-endian pair", bytes({0xD8, 0x3D, 0xDE, 0x00}), false, "\xF0\x9F\x98\x80"},
      {"a lone high surrogate before a letter", bytes({0x3D, 0xD8, 0x41, 0x00}), true,
       "\xEF\xBF\xBD"
       "A"},
      {"a lone low surrogate", bytes({0x00, 0xDE, 0x41, 0x00}), true,
       "\xEF\xBF\xBD"
       "A"},
      {"a high surrogate at the end", bytes({0x41, 0x00, 0x3D, 0xD8}), true, "A\xEF\xBF\xBD"},
      {"two high surrogates", bytes({0x3D, 0xD8, 0x3D, 0xD8}), true, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a trailing odd byte is dropped", bytes({0x41, 0x00, 0x42}), true, "A"},
      {"one byte alone", bytes({0x41}), true, ""},
  };
  // A trailing single byte cannot form a unit, so it is dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodeUTF16(c.input, c.little), c.expected);
  }
}

TEST(SubtitleDecoding, UTF8ValidityRejectsWhatIsNotUTF8) {
  EXPECT_TRUE(isValidUTF8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  // Rejected in order: two overlong forms, an encoded surrogate (U+D800), a value above U+10FFFF,
  // a truncated two-byte sequence, a lone continuation byte and a truncated four-byte sequence.
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3",
                          "\x80", "\xF0\x9F\x98"}) {
    EXPECT_FALSE(isValidUTF8(bad)) << bad;
  }
}

}  // namespace
}  // namespace lumaro::subtitles
