/*
 * Tests progressLine, which renders one download row as a single terminal line of a given width: a
 * right-aligned percent or state word, the title, then the progress text. The cases pin down
 * percent clamping and truncation, shortening of the title first (ending it in an ellipsis) when
 * the line is too wide, and removal of control characters from the title and the progress text.
 */
#include <gtest/gtest.h>

#include "core/base/text.h"
#include "progress_line.h"

namespace lumaro::cli {
namespace {

// The bullets are multibyte in UTF-8, so widths below are measured with characterCount, not byte
// size.
const std::string kInfo = "12.0 MB / 48.0 MB  \u2022  1.50 MB/s  \u2022  ETA 24s";

TEST(ProgressLineTest, ShowsStatePercentTitleAndProgressText) {
  struct Case {
    ProgressRow row;
    std::string line;
  };
  // Percent 99.97 shows 99, so it is cut, not rounded. A row without a known size shows "--".
  // Completed and ended rows drop the progress text; failed rows keep it.
  const Case cases[] = {
      {{"Night Train", 25.0, true, kInfo, RowState::running}, "  25%  Night Train  " + kInfo},
      // Whole percents, never past 100 or below 0, even from a server that sent more.
      {{"Night Train", 99.97, true, kInfo, RowState::running}, "  99%  Night Train  " + kInfo},
      {{"Night Train", 130.0, true, kInfo, RowState::running}, " 100%  Night Train  " + kInfo},
      {{"Night Train", -4.0, true, kInfo, RowState::running}, "   0%  Night Train  " + kInfo},
      {{"Night Train", 0, false, "3.0 MB  \u2022  1.00 MB/s", RowState::running},
       "   --  Night Train  3.0 MB  \u2022  1.00 MB/s"},
      {{"Night Train", 25.0, true, kInfo, RowState::failed}, "failed  Night Train  " + kInfo},
      {{"Night Train", 100, true, kInfo, RowState::completed}, "  done  Night Train"},
      {{"Night Train", 25.0, true, "", RowState::ended}, " ended  Night Train"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(progressLine(c.row, 200), c.line);
  }
}

TEST(ProgressLineTest, TitleGivesWayToFitTheTerminal) {
  ProgressRow row{"\u0634\u0628 \u0642\u0637\u0627\u0631 Night Train", 25.0, true, kInfo,
                  RowState::running};
  // Width 200 leaves room for everything, so full is the line's natural length.
  const std::size_t full = base::characterCount(progressLine(row, 200));
  // Five characters too narrow: the title loses six and ends in an ellipsis.
  std::string line = progressLine(row, full - 5);
  EXPECT_EQ(base::characterCount(line), full - 5);
  EXPECT_EQ(line, "  25%  \u0634\u0628 \u0642\u0637\u0627\u0631 Night\u2026  " + kInfo);
  EXPECT_TRUE(base::isValidUTF8(line));
  // Narrower than the rest of the line: its start, never longer than the terminal.
  for (std::size_t columns : {20u, 1u, 0u}) {
    std::string narrow = progressLine(row, columns);
    EXPECT_EQ(base::characterCount(narrow), columns);
    EXPECT_TRUE(base::isValidUTF8(narrow));
  }
}

TEST(ProgressLineTest, ControlCharactersOfATitleNeverReachTheTerminal) {
  ProgressRow row{"Bad\x1b]0;owned\x07 Title\r\n\xc2\x9b\x7f\xff!", 10.0, true, "1.0 MB\x1b[2J",
                  RowState::running};
  // ESC, BEL, CR, LF, the C1 byte pair and DEL are dropped, and the invalid byte 0xff becomes
  // U+FFFD. Only the printable rest of the escape sequences survives.
  EXPECT_EQ(progressLine(row, 200), "  10%  Bad]0;owned Title\uFFFD!  1.0 MB[2J");
}

}  // namespace
}  // namespace lumaro::cli
