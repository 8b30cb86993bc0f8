#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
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
};

// Bytes already in memory. `maxChunk` limits each read, so tests can make every read short.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, std::size_t maxChunk = SIZE_MAX)
      : bytes_(bytes), maxChunk_(maxChunk) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override;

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
class ChunkPipe final : public ByteSource {
 public:
  explicit ChunkPipe(std::size_t capacity = 4 * 1024 * 1024) : capacity_(capacity) {}

  // Producer side. `push` waits while the pipe is full; false once the reader has closed it
  // (the producer should stop then).
  bool push(std::string_view bytes);
  // The stream ended normally, or with `error`.
  void finish(std::optional<Error> error = std::nullopt);

  // Reader side: stops the producer and ends the stream for both sides.
  void close();
  Result<std::size_t> read(char* buffer, std::size_t size) override;

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> chunks_;
  std::size_t frontOffset_ = 0;
  std::size_t queued_ = 0;
  bool finished_ = false;
  bool closed_ = false;
  std::optional<Error> error_;
};

}  // namespace lumaro::subtitles
