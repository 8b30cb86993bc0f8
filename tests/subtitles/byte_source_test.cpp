#include "core/subtitles/byte_source.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <random>
#include <thread>

namespace lumaro::subtitles {
namespace {

using namespace std::chrono_literals;

std::string pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<char>(i * 131 + i / 251);
  return bytes;
}

TEST(ChunkPipe, HandsOverEveryByteInOrderWhateverTheSizes) {
  struct Case {
    std::size_t capacity;
    std::size_t piece;  // bytes per push
    std::size_t total;
  } cases[] = {
      {1, 1, 3'000},
      {7, 5, 20'000},
      {1000, 777, 100'000},
      {1000, 5000, 100'000},          // pushes larger than the whole pipe
      {4 << 20, 512 << 10, 9 << 20},  // the ring wraps around
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.capacity << "/" << c.piece);
    const std::string bytes = pattern(c.total);
    ChunkPipe pipe(c.capacity);
    std::thread producer([&] {
      for (std::size_t at = 0; at < bytes.size(); at += c.piece) {
        if (!pipe.push(std::string_view(bytes).substr(at, c.piece))) return;
      }
      pipe.finish();
    });
    // Reads and skips of every size, taking turns; each read must show the bytes at its place.
    std::mt19937 random(7);
    std::string buffer(9000, '\0');
    std::size_t offset = 0;
    std::size_t misplaced = 0;
    bool failed = false;
    for (int turn = 0;; ++turn) {
      const std::size_t want = 1 + random() % buffer.size();
      const bool reading = turn % 2 == 0;
      auto got = reading ? pipe.read(buffer.data(), want) : pipe.skip(want);
      if (!got || *got > want) {
        failed = true;
        break;
      }
      if (*got == 0) break;
      if (reading && buffer.compare(0, *got, bytes, offset, *got) != 0) ++misplaced;
      offset += *got;
    }
    if (failed) pipe.close();
    producer.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(offset, c.total);
    EXPECT_EQ(misplaced, 0u);
  }
}

TEST(ChunkPipe, AWaitingReaderIsWokenByWhatHappensOnTheOtherSide) {
  struct Case {
    const char* what;
    std::function<void(ChunkPipe&)> act;
    std::string read;  // what the waiting read answers
  } cases[] = {
      // A live stream that trickles is not held up waiting for a larger batch.
      {"a few bytes", [](ChunkPipe& p) { EXPECT_TRUE(p.push("0123456789")); }, "0123456789"},
      {"the end", [](ChunkPipe& p) { p.finish(); }, ""},
      {"a broken end", [](ChunkPipe& p) { p.finish(Error{"connection reset"}); },
       "<connection reset>"},
      {"closing", [](ChunkPipe& p) { p.close(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChunkPipe pipe;
    auto read = std::async(std::launch::async, [&] {
      char buffer[64];
      auto got = pipe.read(buffer, sizeof buffer);
      return got ? std::string(buffer, *got) : "<" + got.error().message + ">";
    });
    std::this_thread::sleep_for(20ms);  // the reader is waiting by now
    c.act(pipe);
    bool answered = read.wait_for(10s) == std::future_status::ready;
    pipe.close();  // frees a reader still waiting
    EXPECT_TRUE(answered);
    EXPECT_EQ(read.get(), c.read);
  }
  // Once closed, the producer is told to stop.
  ChunkPipe closed;
  closed.close();
  EXPECT_FALSE(closed.push("late"));
}

}  // namespace
}  // namespace lumaro::subtitles
