#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace lumaro::subtitles {

// A stream of bytes read front to back, never rewound: a file, a memory buffer or a network
// body. Parsers take this so tests can run them over memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` (> 0) bytes into `buffer`: how many were read, 0 only at the end of the
  // stream, or the error that broke the stream.
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
  // Passes over up to `size` (> 0) bytes without handing them out: how many, 0 only at the
  // end of the stream. Sources that hold their bytes in memory skip them without a copy.
  virtual Result<std::size_t> skip(std::size_t size);
  // Whether skip() passes over bytes without copying them, so a reader should fetch no more
  // than it needs and skip the rest.
  virtual bool skipsWithoutCopy() const { return false; }
};

// Bytes already in memory. `maxChunk` limits each read, so tests can make every read short.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, std::size_t maxChunk = SIZE_MAX)
      : bytes_(bytes), maxChunk_(maxChunk) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override;
  Result<std::size_t> skip(std::size_t size) override;
  bool skipsWithoutCopy() const override { return true; }

 private:
  std::string_view bytes_;
  std::size_t maxChunk_;
  std::size_t offset_ = 0;
};

// A local file.
class FileSource final : public ByteSource {
 public:
  static Result<std::unique_ptr<FileSource>> open(const std::filesystem::path& path);
  Result<std::size_t> read(char* buffer, std::size_t size) override;

 private:
  explicit FileSource(std::FILE* file) : file_(file, std::fclose) {}
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

// Bytes handed over from another thread as they arrive, such as a network body delivered chunk
// by chunk: the producer pushes, the parser reads. At most `capacity` bytes wait at a time, so
// a fast producer waits for the parser instead of filling memory.
//
// The bytes wait in one ring allocated once: a push copies into it without the lock, a skip
// passes over bytes without copying them, and either side wakes the other only when that one
// is waiting and enough has changed to be worth waking for.
class ChunkPipe final : public ByteSource {
 public:
  explicit ChunkPipe(std::size_t capacity = 4 * 1024 * 1024);

  // Producer side. `push` waits while the pipe is full; false once the reader has closed it
  // (the producer should stop then).
  bool push(std::string_view bytes);
  // The stream ended normally, or with `error`.
  void finish(std::optional<Error> error = std::nullopt);

  // Reader side: stops the producer and ends the stream for both sides. May be called from any
  // thread, also while the reader is reading.
  void close();
  Result<std::size_t> read(char* buffer, std::size_t size) override;
  Result<std::size_t> skip(std::size_t size) override;
  bool skipsWithoutCopy() const override { return true; }

 private:
  // Waits for bytes: how many can be taken in one piece (up to the ring's end), 0 at the end
  // of the stream, or the error that ended it.
  Result<std::size_t> awaitBytes();
  void take(std::size_t n);

  const std::size_t capacity_;
  std::unique_ptr<char[]> ring_;
  // Bytes ever pushed and ever taken; their difference is what waits in the ring.
  std::atomic<std::uint64_t> pushed_ = 0;
  std::atomic<std::uint64_t> taken_ = 0;
  // What a waiting side waits for (0: it is not waiting): the reader a number of bytes, the
  // producer an amount of free room.
  std::atomic<std::size_t> readerWants_ = 0;
  std::atomic<std::size_t> producerWants_ = 0;
  std::atomic<bool> finished_ = false;
  std::atomic<bool> closed_ = false;

  std::mutex mutex_;  // for the waits and error_
  std::condition_variable dataArrived_;
  std::condition_variable roomFreed_;
  std::optional<Error> error_;
};

}  // namespace lumaro::subtitles
