/*
 * Tests the conversion of subtitle text to WebVTT. The format is chosen by file name or content,
 * and SubRip, SubStation Alpha and WebVTT each have their own rules. Covered are loose SubRip
 * layouts, right-to-left line embedding, SubStation override tags and drawings, and the time and
 * trimming helpers. Each case compares the whole output byte for byte, so header, blank lines and
 * cue settings are pinned as well as the text.
 */
#include "core/subtitles/vtt_conversion.h"

#include <gtest/gtest.h>

namespace lumaro::subtitles {
namespace {

TEST(SubtitleConversion, SubRipBecomesWebVTT) {
  // The name is passed to toVTT because it takes part in choosing the format. The name "x" has no
  // extension and is still read as SubRip.
  struct Case {
    const char* what;
    std::string name, text, expected;
  } cases[] = {
      {"CRLF line ends and comma fractions", "a.srt",
       "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\nthere\r\n\r\n2\r\n00:01:00,250 --> "
       "00:01:03,000\r\nBye\r\n",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello\nthere\n\n00:01:00.250 --> "
       "00:01:03.000\nBye\n\n"},
      {"a position suffix stays after the times", "a.srt",
       "7\n00:00:01,000 --> 00:00:02,000 X1:100 X2:200 Y1:10 Y2:20\nText",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000 X1:100 X2:200 Y1:10 Y2:20\nText\n\n"},
      {"one-digit fields and short fractions become full times", "a.srt",
       "0:00:03,5 --> 0:00:04,25\nShort\n\n00:00:0,000 --> 00:0:01,000\nOne\n\n"
       "01:05,1234 --> 1:01:05.9\nNo hours, long fraction",
       "WEBVTT\n\n00:00:03.500 --> 00:00:04.250\nShort\n\n00:00:00.000 --> "
       "00:00:01.000\nOne\n\n00:01:05.123 --> 01:01:05.900\nNo hours, long fraction\n\n"},
      {"no cue number, lone CR line ends, spaces around the arrow", "x",
       "00:00:03,000-->00:00:04,000\rA\r\r00:00:05,000   -->  00:00:06,000\rB",
       "WEBVTT\n\n00:00:03.000 --> 00:00:04.000\nA\n\n00:00:05.000 --> 00:00:06.000\nB\n\n"},
      {"blocks without timing are dropped", "a.srt",
       "1\nno timing here\n\n\n\n2\n00:00:01,000 --> 00:00:02,000\nKept",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nKept\n\n"},
      {"a cue number alone is not a timing line", "a.srt", "12", "WEBVTT\n\n"},
      {"a timing line without text gives no cue", "a.srt", "00:00:01,000 --> 00:00:02,000\n \n",
       "WEBVTT\n\n"},
      {"nothing recognisable gives only the header", "a.srt", "just words\n\nmore words",
       "WEBVTT\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A number alone, a timing line whose only text is spaces, or text without timing gives no
    // cue, leaving just the header.
    EXPECT_EQ(toVTT(c.name, c.text), c.expected);
  }
}

// Files as people really write them: every cue survives, whatever stands between cues.
TEST(SubtitleConversion, SubRipCuesSurviveLooseLayout) {
  // The Arabic-script line of cue 63 comes out wrapped in U+202B and U+202C. The line of spaces
  // and the byte-order mark of a second joined file both end a cue without being kept. An empty
  // line inside a cue's text is dropped. "-->" inside text is escaped to "--&gt;", since only a
  // line that starts with a timing begins a cue.
  struct Case {
    const char* what;
    std::string text, expected;
  } cases[] = {
      {"a line of spaces between cues",
       "63\n00:04:43,437 --> 00:04:45,061\n\xD8\xAA\xD9\x88\xD9\x8A \xD8\xA2\xD8\xA8!\n \n"
       "64\n00:04:47,158 --> 00:04:48,000\nnext",
       "WEBVTT\n\n00:04:43.437 --> 00:04:45.061\n\u202B\xD8\xAA\xD9\x88\xD9\x8A \xD8\xA2\xD8\xA8!"
       "\u202C\n\n00:04:47.158 --> 00:04:48.000\nnext\n\n"},
      {"no empty line between cues",
       "1\n00:00:00,000 --> 00:00:01,000\nfoo\n2\n00:00:01,000 --> 00:00:02,000\nbar",
       "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nfoo\n\n00:00:01.000 --> 00:00:02.000\nbar\n\n"},
      {"two files joined end to end, the second with its byte-order mark",
       "1\n00:00:01,000 --> 00:00:02,000\nend of one\n\xEF\xBB\xBF"
       "1\n00:00:03,000 --> 00:00:04,000\nstart of two\n",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nend of one\n\n00:00:03.000 --> "
       "00:00:04.000\nstart of two\n\n"},
      {"an empty line inside a cue's text",
       "1\n00:00:01,000 --> 00:00:02,000\nline one\n\nline two\n\n\n2\n00:00:03,000 --> "
       "00:00:04,000\nnext",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nline one\nline two\n\n00:00:03.000 --> "
       "00:00:04.000\nnext\n\n"},
      {"numbers that are text stay in a file without cue numbers",
       "00:00:01,000 --> 00:00:02,000\n3\n\n00:00:02,000 --> 00:00:03,000\n2\n",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n3\n\n00:00:02.000 --> 00:00:03.000\n2\n\n"},
      {"a number that is the text of a numbered cue stays",
       "5\n00:00:01,000 --> 00:00:02,000\n3\n\n6\n00:00:02,000 --> 00:00:03,000\n2\n",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n3\n\n00:00:02.000 --> 00:00:03.000\n2\n\n"},
      {"a timing-like text inside a line does not start a cue, an arrow cannot end one",
       "1\n00:00:01,000 --> 00:00:02,000\nat 00:00:05,000 --> we go\n--> on\n",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nat 00:00:05,000 --&gt; we go\n--&gt; on\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(toVTT("a.srt", c.text), c.expected);
  }
}

// A line is embedded right to left when its first letter is of a right-to-left script, so its
// closing full stop stands at its left end whatever direction the engine gives the cue.
TEST(SubtitleConversion, RightToLeftLinesAreEmbeddedAsSuch) {
  // Embedding is decided per line: "first" stays bare and only the tested line may be wrapped.
  struct Case {
    const char* what;
    std::string line;
    bool embedded;
  } cases[] = {
      {"Persian", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85.", true},
      {"Hebrew after digits and a dash", "12 - \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", true},
      {"Persian inside italics", "<i>\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85</i> ok", true},
      {"Latin first", "ok \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", false},
      {"Persian digits only", "\xDB\xB1\xDB\xB2\xDB\xB3", false},
      {"Greek", "\xCE\xB3\xCE\xB5\xCE\xB9\xCE\xB1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string vtt;
    // appendVttCue reports whether it added a cue; here each call must add one.
    ASSERT_TRUE(appendVttCue(vtt, "00:00:01.000 --> 00:00:02.000", "first\n" + c.line));
    // U+202B opens a right-to-left embedding and U+202C closes it, around the line only.
    const std::string expectedLine = c.embedded ? "\u202B" + c.line + "\u202C" : c.line;
    EXPECT_EQ(vtt, "00:00:01.000 --> 00:00:02.000\nfirst\n" + expectedLine + "\n\n");
  }
}

TEST(SubtitleConversion, SubStationMarkupIsReadNotShown) {
  struct Case {
    const char* what;
    std::string text, expected;
  } cases[] = {
      {"override blocks, \\N and a top position in SubRip",
       "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}{\\pos(10,20)}Top {\\i1}line{\\i0}\\Nsecond\n",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000 line:0\nTop line\nsecond\n\n"},
      {"braces without a tag are text in SubRip", "00:00:01,000 --> 00:00:02,000\n{laughs} ok\n",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n{laughs} ok\n\n"},
      {"a bottom position and a hard space", "00:00:01,000 --> 00:00:02,000\n{\\an2}a\\hb\n",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\na\xC2\xA0"
       "b\n\n"},
      {"the first alignment counts, older control codes go, hard spaces stay",
       "00:00:01,000 --> 00:00:02,000\n{\\an4}\\h\\hleft {y:i}middle{\\an8}\n",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n\xC2\xA0\xC2\xA0left middle\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(toVTT("a.srt", c.text), c.expected);
  }
  // The first event is only a drawing (\p1 to \p0), so it gives no cue. \a6 is the older top
  // alignment, giving line:0. The drawing between \p2 and \p0 is removed while " kept" stays. \N\N
  // collapses to one break.
  const std::string script =
      "[Script Info]\n[Events]\n"
      "Dialogue: 0,0:00:01.00,0:00:02.00,Sign,,0,0,0,,{\\p1}m 0 0 l 100 0 100 100 0 100{\\p0}\n"
      "Dialogue: 0,0:00:03.00,0:00:04.00,Sign,,0,0,0,,{\\a6}Old top{\\p2}m 0 0 l 5 5{\\p0} kept\n"
      "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,first\\N\\Nafter a blank line\n";
  EXPECT_EQ(toVTT("a.ass", script),
            "WEBVTT\n\n00:00:03.000 --> 00:00:04.000 line:0\nOld top kept\n\n"
            "00:00:05.000 --> 00:00:06.000\nfirst\nafter a blank line\n\n");
}

TEST(SubtitleConversion, WebVTTIsRecognisedByNameOrHeader) {
  // The extension is matched in any case. CRLF becomes LF and a missing header is added, but no
  // cue is rebuilt.
  EXPECT_EQ(toVTT("Movie.VTT", "00:01.000 --> 00:02.000\r\nHi\r\n"),
            "WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n");
  // A WEBVTT header after leading white space makes a .srt name pass through as WebVTT, with only
  // line ends changed.
  EXPECT_EQ(toVTT("movie.srt", "\n  WEBVTT - title\r\n\r\n00:01.000 --> 00:02.000\r\nHi"),
            "\n  WEBVTT - title\n\n00:01.000 --> 00:02.000\nHi");
  EXPECT_EQ(toVTT("a.vtt", "WEBVTT\n\nx"), "WEBVTT\n\nx");
}

// Only Dialogue lines with all ten fields become cues. The event at 8 s has no Text field, and the
// Comment line is skipped. The event at 12 s has only a tag and spaces, so it gives nothing.
// Commas after the ninth field stay in the text.
TEST(SubtitleConversion, AssDialogueBecomesCues) {
  const std::string script =
      "[Script Info]\r\nTitle: x\r\n\r\n[Events]\r\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
      "Dialogue: 0,0:00:05.20,0:00:07.00,Default,,0,0,0,,{\\an8}Hello, world, "
      "{\\i1}again{\\i0}\\Nline two\r\n"
      "Dialogue: 0,0:00:08.00,0:00:09.00,Default,,0,0,0\r\n"
      "Comment: 0,0:00:10.00,0:00:11.00,Default,,0,0,0,,not a dialogue\r\n"
      "Dialogue: 0,0:00:12.00,0:00:13.00,Default,,0,0,0,,{\\pos(1,2)}  \r\n"
      "Dialogue:1,10:00:14.05,10:00:15.10,Sign,Bob,0,0,0,fx,lower\\nbreak\r\n";
  const std::string expected =
      "WEBVTT\n\n"
      "00:00:05.200 --> 00:00:07.000 line:0\nHello, world, again\nline two\n\n"
      "10:00:14.050 --> 10:00:15.100\nlower\nbreak\n\n";
  // A .txt name is read as a script by its content; a .SSA name is enough even when the text
  // starts at [Events].
  EXPECT_EQ(toVTT("movie.txt", script), expected);
  EXPECT_EQ(toVTT("movie.SSA", script.substr(script.find("[Events]"))), expected);
  // A brace that never closes stays as text.
  EXPECT_EQ(assToVTT("Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{unclosed"),
            "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n{unclosed\n\n");
  EXPECT_EQ(assToVTT("[Events]\nnothing"), "WEBVTT\n\n");
}

TEST(SubtitleConversion, AssTimes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0:01:02.50", "00:01:02.500"},  {"0:00:05.20", "00:00:05.200"},
      {"12:00:00.00", "12:00:00.000"}, {"1:02:03.456", "01:02:03.456"},
      {"1:02:03", "01:02:03"},         {"1:02", "1:02"},
      {"nothing", "nothing"},          {"1:2:3:4.50", "01:2:3:4.500"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(assTimeToVTT(c.in), c.out) << c.in;
}

TEST(SubtitleConversion, VttTimes) {
  // 3'723'004 ms is 3'600'000 + 120'000 + 3'000 + 4, so 1 h 2 min 3 s 4 ms.
  EXPECT_EQ(vttTime(3'723'004), "01:02:03.004");
  EXPECT_EQ(vttTime(60'500), "00:01:00.500");
  // A negative time becomes zero, and hours are not limited to two digits: 360'000'000 ms is 100
  // h.
  EXPECT_EQ(vttTime(-1), "00:00:00.000");
  EXPECT_EQ(vttTime(360'000'000), "100:00:00.000");
}

TEST(SubtitleConversion, TrimRemovesUnicodeWhiteSpace) {
  // A no-break space, an ideographic space, a line separator and a tab all count as white space.
  EXPECT_EQ(trimSpace("\xC2\xA0\xE3\x80\x80 text \xE2\x80\xA8\t"), "text");
  EXPECT_EQ(trimSpace("\xE2\x80\x8B"
                      "x"),
            "\xE2\x80\x8B"
            "x");  // a zero-width space is not white space
  // A truncated UTF-8 byte is kept as it is, with only the space before it removed.
  EXPECT_EQ(trimSpace(" \xC3"), "\xC3");
  // Text of nothing but spaces trims to empty.
  EXPECT_EQ(trimSpace("   "), "");
}

}  // namespace
}  // namespace lumaro::subtitles
