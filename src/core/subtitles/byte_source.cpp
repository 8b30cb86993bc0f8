/*
 * Byte sources the subtitle reader pulls from: an in-memory buffer, a file, and ChunkPipe, a fixed
 * ring buffer between one producer that pushes and one reader that reads or skips. The pipe keeps
 * two ever-growing counters, pushed_ and taken_: their difference is the bytes waiting, and each
 * one modulo the capacity is a position in the ring. Each side sleeps on its own condition
 * variable and publishes how much it wants, so the other side takes the mutex to wake it only once
 * that much has arrived or been freed. close stops both sides at once; finish lets the reader
 * drain what was pushed before it reports the end or the error.
 */
#include "core/subtitles/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace lumaro::subtitles {

Result<std::size_t> MemorySource::read(char* buffer, std::size_t size) {
  // maxChunk_ caps each call even when more is asked for and available; at the end n is 0.
  std::size_t n = std::min({size, maxChunk_, bytes_.size() - offset_});
  std::memcpy(buffer, bytes_.data() + offset_, n);
  offset_ += n;
  return n;
}

Result<std::size_t> MemorySource::skip(std::size_t size) {
  std::size_t n = std::min({size, maxChunk_, bytes_.size() - offset_});
  offset_ += n;
  return n;
}

Result<std::size_t> ByteSource::skip(std::size_t size) {
  // Reads into a stack buffer and discards the bytes, so one call skips at most 16 KiB and returns
  // the count actually skipped.
  char scratch[16 * 1024];
  return read(scratch, std::min(size, sizeof scratch));
}

Result<std::unique_ptr<FileSource>> FileSource::open(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return fail(std::string("cannot open file: ") + std::strerror(errno));
  return std::unique_ptr<FileSource>(new FileSource(file));
}

Result<std::size_t> FileSource::read(char* buffer, std::size_t size) {
  std::size_t n = std::fread(buffer, 1, size, file_.get());
  // A short count at end of file is no error; only a zero count with the error flag set fails.
  if (n == 0 && std::ferror(file_.get())) return fail("file read failed");
  return n;
}

namespace {

// A waiting reader is woken once this much has arrived (or the stream ended), and a waiting
// producer once this much room is free, so neither is woken for every small piece.
constexpr std::size_t kWakeBytes = 1024 * 1024;
// A reader waiting for a batch takes what has arrived after this long: a live stream that
// trickles is not held up.
constexpr std::chrono::milliseconds kBatchWait{2};

}  // namespace

ChunkPipe::ChunkPipe(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      ring_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

bool ChunkPipe::push(std::string_view bytes) {
  if (finished_.load()) return false;
  while (!bytes.empty()) {
    const std::uint64_t pushed = pushed_.load(std::memory_order_relaxed);
    // pushed - taken never exceeds capacity_, so room cannot underflow.
    std::size_t room = capacity_ - static_cast<std::size_t>(pushed - taken_.load());
    if (room == 0) {
      std::unique_lock lock(mutex_);
      // It asks for no more than a full pipe can free: a 3 MiB push into a 4 MiB pipe waits for 1
      // MiB of room, not 3 MiB, and the loop then copies piece by piece.
      producerWants_.store(std::min({bytes.size(), kWakeBytes, capacity_}));
      roomFreed_.wait(lock, [&] {
        return closed_.load() || capacity_ - static_cast<std::size_t>(pushed - taken_.load()) >=
                                     producerWants_.load(std::memory_order_relaxed);
      });
      producerWants_.store(0);
      if (closed_.load()) return false;
      continue;
    }
    if (closed_.load()) return false;
    // Only this side writes the free part of the ring, so the copy needs no lock.
    const std::size_t at = static_cast<std::size_t>(pushed % capacity_);
    // A copy stops at the end of the ring and the next pass wraps to 0: with capacity 10, 8 pushed
    // and 5 bytes to go, 2 land at 8..9 and then 3 at 0..2.
    const std::size_t n = std::min({bytes.size(), room, capacity_ - at});
    std::memcpy(ring_.get() + at, bytes.data(), n);
    bytes.remove_prefix(n);
    pushed_.store(pushed + n);
    const std::size_t wants = readerWants_.load();
    if (wants != 0 && pushed + n - taken_.load() >= wants) {
      // The notify happens under the mutex, so a reader between checking its predicate and going
      // to sleep cannot miss it.
      std::lock_guard lock(mutex_);
      dataArrived_.notify_one();
    }
  }
  return !closed_.load();
}

void ChunkPipe::finish(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  // Only the first finish counts; a later call keeps the first error.
  if (finished_.load()) return;
  error_ = std::move(error);
  finished_.store(true);
  dataArrived_.notify_all();
}

void ChunkPipe::close() {
  std::lock_guard lock(mutex_);
  closed_.store(true);
  dataArrived_.notify_all();
  roomFreed_.notify_all();
}

Result<std::size_t> ChunkPipe::awaitBytes() {
  const std::uint64_t taken = taken_.load(std::memory_order_relaxed);
  auto waiting = [&] { return static_cast<std::size_t>(pushed_.load() - taken); };
  // The reader sleeps only when nothing is waiting and the pipe is neither closed nor finished.
  if (waiting() == 0 && !closed_.load() && !finished_.load()) {
    std::unique_lock lock(mutex_);
    auto over = [&] { return closed_.load() || finished_.load(); };
    // First a batch worth waking for, then whatever has come.
    const std::size_t batchBytes = std::min(kWakeBytes, capacity_);
    readerWants_.store(batchBytes);
    bool batch =
        dataArrived_.wait_for(lock, kBatchWait, [&] { return over() || waiting() >= batchBytes; });
    // When the 2 ms batch wait times out with nothing waiting, it waits without limit for any
    // byte; a single byte arriving after 3 ms is returned at once.
    if (!batch && waiting() == 0) {
      readerWants_.store(1);
      dataArrived_.wait(lock, [&] { return over() || waiting() > 0; });
    }
    readerWants_.store(0);
  }
  // Once the pipe is closed, bytes still in the ring are dropped and the reader sees the end.
  const std::size_t available = closed_.load() ? 0 : waiting();
  if (available == 0) {
    // Finished, and every byte pushed before the end has been read; or closed.
    std::lock_guard lock(mutex_);
    if (error_) return std::unexpected(*error_);
    return 0;
  }
  const std::size_t at = static_cast<std::size_t>(taken % capacity_);
  // The count stops at the end of the ring, so read and skip never cross the wrap; the bytes past
  // it come on the next call.
  return std::min(available, capacity_ - at);
}

void ChunkPipe::take(std::size_t n) {
  const std::uint64_t taken = taken_.load(std::memory_order_relaxed) + n;
  // taken_ is published before producerWants_ is checked, so a producer that checks the room after
  // setting its want sees the freed space.
  taken_.store(taken);
  const std::size_t wants = producerWants_.load();
  if (wants != 0 && capacity_ - static_cast<std::size_t>(pushed_.load() - taken) >= wants) {
    std::lock_guard lock(mutex_);
    roomFreed_.notify_one();
  }
}

Result<std::size_t> ChunkPipe::read(char* buffer, std::size_t size) {
  auto available = awaitBytes();
  if (!available || *available == 0) return available;
  const std::size_t n = std::min(size, *available);
  const std::size_t at =
      static_cast<std::size_t>(taken_.load(std::memory_order_relaxed) % capacity_);
  std::memcpy(buffer, ring_.get() + at, n);
  take(n);
  return n;
}

Result<std::size_t> ChunkPipe::skip(std::size_t size) {
  auto available = awaitBytes();
  if (!available || *available == 0) return available;
  const std::size_t n = std::min(size, *available);
  take(n);
  return n;
}

}  // namespace lumaro::subtitles
