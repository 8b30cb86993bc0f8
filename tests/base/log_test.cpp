/*
 * Checks the log line format and that concurrent writers never mix their lines. Log hands each
 * finished line to the sink given at construction; the second test makes that sink slow on
 * purpose, so only a lock held across the whole line keeps the output in one piece.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "core/base/log.h"

namespace lumaro::base {
namespace {

TEST(LogTest, FormatsTimeWithTwoDigitFieldsAndTwoSpaces) {
  struct Case {
    int hour, minute, second;
    const char* text;
    const char* expected;
  } cases[] = {
      {9, 5, 7, "x", "09:05:07  x"},
      {0, 0, 0, "", "00:00:00  "},
      {23, 59, 59, "Download completed: Film", "23:59:59  Download completed: Film"},
  };
  for (const auto& c : cases) {
    std::tm time{};
    time.tm_hour = c.hour;
    time.tm_min = c.minute;
    time.tm_sec = c.second;
    // Hours, minutes and seconds are zero-padded to two digits, and two spaces come before the
    // text even when the text is empty.
    EXPECT_EQ(formatLogLine(time, c.text), c.expected);
  }
}

TEST(LogTest, LinesFromManyThreadsNeverInterleave) {
  // The sink writes one byte at a time, so any line written without the lock would mix.
  std::string output;
  Log log([&output](std::string_view line) {
    for (char c : line) {
      output.push_back(c);
      std::this_thread::yield();
    }
  });
  constexpr int kLinesPerThread = 200;
  auto writer = [&log](char letter) {
    for (int i = 0; i < kLinesPerThread; ++i)
      log.logMsg(std::string(40, letter));
  };
  // Two threads each write 200 lines of one repeated letter, so a line holding both letters would
  // show interleaving.
  std::jthread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();

  std::regex wholeLine(R"(\d\d:\d\d:\d\d  (a{40}|b{40}))");
  int lines = 0;
  std::size_t start = 0;
  // Each newline-ended piece must be exactly one timestamped line; the closing checks show that no
  // bytes trail the last newline and that no line was lost.
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_TRUE(std::regex_match(output.substr(start, end - start), wholeLine))
        << output.substr(start, end - start);
    ++lines;
  }
  EXPECT_EQ(start, output.size());
  EXPECT_EQ(lines, 2 * kLinesPerThread);
}

}  // namespace
}  // namespace lumaro::base
