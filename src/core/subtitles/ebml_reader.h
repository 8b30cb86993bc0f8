#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/subtitles/byte_source.h"

namespace lumaro::subtitles {

// A read-ahead buffer over a ByteSource: small peeks without consuming, and reads and skips of
// any length, all strictly front to back.
class BufferedReader {
 public:
  static constexpr std::size_t kDefaultCapacity = 1024 * 1024;
  // How far past a peek a source that skips without copying is read.
  static constexpr std::size_t kReadAhead = 256;

  explicit BufferedReader(ByteSource& source, std::size_t capacity = kDefaultCapacity);

  // The next bytes without consuming them: at least `n` (at most the capacity) unless the
  // stream ends first, so the view may be shorter. An error only when the source failed.
  Result<std::string_view> peek(std::size_t n);
  // Drops `n` bytes of what the last peek showed.
  void consume(std::size_t n);
  // Exactly `n` bytes into `out`; a short stream is an error. Answers the bytes consumed.
  Result<void> readExactly(char* out, std::size_t n, std::uint64_t& consumed);
  // Reads and discards `n` bytes; a short stream is an error. Answers the bytes consumed.
  Result<void> discard(std::uint64_t n, std::uint64_t& consumed);

 private:
  Result<void> fill(std::size_t n);

  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
};

// The EBML primitives of a Matroska stream: element IDs, sizes and values.
class ebmlReader {
 public:
  // The largest value element that is loaded; larger ones are skipped.
  static constexpr std::int64_t kMaxElementBytes = 8 * 1024 * 1024;
  static constexpr std::int64_t kUnknownSize = -1;

  explicit ebmlReader(BufferedReader& source) : source_(source) {}

  // Length (1 to 4) of the ID at the next byte, from its first set bit.
  Result<int> peekIDLen();
  // The next ID, marker bit kept, without consuming it.
  Result<std::uint32_t> peekID();
  Result<std::uint32_t> readID();
  // An element size; kUnknownSize when all its value bits are set.
  Result<std::int64_t> readSize();
  // `n` bytes. Above kMaxElementBytes they are skipped and nothing is returned. A negative
  // (unknown) size reads nothing: such an element has no length that could be read.
  Result<std::string> readBytes(std::int64_t n);
  // `n` bytes as an unsigned big-endian number (0 when nothing was read), the same rules as
  // readBytes without ever allocating.
  Result<std::uint64_t> readUint(std::int64_t n);
  // Reads and discards `n` bytes; a negative (unknown) size skips nothing.
  Result<void> skip(std::int64_t n);

  // Reads the children of a master element of `size` bytes up to its end, handing each child's
  // ID and size to `onChild`, which must consume the child. An unknown size counts as empty, so
  // its children are then read by the caller's caller. The first error is returned.
  template <class OnChild>
  Result<void> forEachChild(std::int64_t size, OnChild&& onChild) {
    const std::int64_t end = position_ + size;
    while (position_ < end) {
      auto id = readID();
      if (!id) return std::unexpected(id.error());
      auto childSize = readSize();
      if (!childSize) return std::unexpected(childSize.error());
      if (Result<void> done = onChild(*id, *childSize); !done) return done;
    }
    return {};
  }

  // Bytes consumed so far; element ends are computed from it.
  std::int64_t position() const { return position_; }
  BufferedReader& source() { return source_; }
  void advance(std::size_t n) {
    source_.consume(n);
    position_ += static_cast<std::int64_t>(n);
  }

 private:
  BufferedReader& source_;
  std::int64_t position_ = 0;
};

// Length of a variable-length number from its first byte (0x80 is 1, ..., 0x01 is 8); 0 for 0x00.
int vintLength(unsigned char first);
// Length in bytes of an element ID as peekID answers it (its first byte is never 0).
int idLength(std::uint32_t id);

}  // namespace lumaro::subtitles
