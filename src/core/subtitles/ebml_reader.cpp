/*
 * Implements the buffered reading and EBML decoding beneath the Matroska parsing. BufferedReader
 * keeps a window [begin_, end_) of a fixed buffer filled from a ByteSource: peek fills the window
 * without consuming it, and consume, readExactly and discard move forward, discard handing whole
 * spans to the source's skip when the window is empty. ebmlReader peeks at the bytes of an ID or
 * size, decodes them and then consumes them through advance. That keeps position_ equal to the
 * bytes consumed, which forEachChild uses to find where each element ends.
 */
#include "core/subtitles/ebml_reader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace lumaro::subtitles {

namespace {

std::unexpected<Error> shortStream() {
  return fail("unexpected end of stream");
}

std::unexpected<Error> badByte(const char* what, unsigned char byte) {
  char text[48];
  std::snprintf(text, sizeof text, "invalid EBML %s byte 0x%02x", what, byte);
  return fail(text);
}

}  // namespace

// Leading zero bits plus one: 0x1A (0001 1010) gives 4, 0x42 gives 2.
int vintLength(unsigned char first) {
  return first == 0 ? 0 : std::countl_zero(first) + 1;
}

// Significant bytes of the value: 0x6240 has 15 bits, so (15 + 7) / 8 = 2; 0x1A45DFA3 gives 4.
int idLength(std::uint32_t id) {
  return id == 0 ? 1 : (32 - std::countl_zero(id) + 7) / 8;
}

// The buffer is left uninitialised; only bytes in [begin_, end_) are ever read.
BufferedReader::BufferedReader(ByteSource& source, std::size_t capacity)
    : source_(source),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity)),
      capacity_(capacity) {}

Result<void> BufferedReader::fill(std::size_t n) {
  // Capped, so a peek larger than the buffer cannot loop forever waiting for room.
  n = std::min(n, capacity_);
  if (end_ - begin_ >= n || atEnd_) return {};
  // Moves the waiting bytes to the front only when too little room is left after begin_.
  if (capacity_ - begin_ < n) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // Short reads are repeated until `n` bytes wait or the source reports its end.
  while (end_ - begin_ < n) {
    std::size_t room = capacity_ - end_;
    // From a source that skips without copying, only a little more than asked for is read:
    // the rest of an element is often skipped, and then never copied at all.
    if (source_.skipsWithoutCopy()) room = std::min(room, n - (end_ - begin_) + kReadAhead);
    auto got = source_.read(buffer_.get() + end_, room);
    if (!got) return std::unexpected(got.error());
    // A read of 0 marks the end, and later fills ask the source for nothing more.
    if (*got == 0) {
      atEnd_ = true;
      break;
    }
    end_ += *got;
  }
  return {};
}

Result<std::string_view> BufferedReader::peek(std::size_t n) {
  if (auto filled = fill(n); !filled) return std::unexpected(filled.error());
  // The view lasts only until the next fill, which may move or overwrite these bytes.
  return std::string_view(buffer_.get() + begin_, std::min(n, end_ - begin_));
}

void BufferedReader::consume(std::size_t n) {
  begin_ += std::min(n, end_ - begin_);
  // An empty window restarts at 0, so the next fill has the whole buffer without a memmove.
  if (begin_ == end_) begin_ = end_ = 0;
}

Result<void> BufferedReader::readExactly(char* out, std::size_t n, std::uint64_t& consumed) {
  // `consumed` counts progress even when an error follows, so callers keep their position in step.
  consumed = 0;
  while (consumed < n) {
    if (begin_ == end_) {
      // Whatever has arrived is enough: a network stream is not held up to fill the buffer.
      if (auto filled = fill(1); !filled) return std::unexpected(filled.error());
      if (begin_ == end_) return shortStream();
    }
    std::size_t take = std::min<std::size_t>(n - consumed, end_ - begin_);
    std::memcpy(out + consumed, buffer_.get() + begin_, take);
    consume(take);
    consumed += take;
  }
  return {};
}

Result<void> BufferedReader::discard(std::uint64_t n, std::uint64_t& consumed) {
  consumed = 0;
  while (consumed < n) {
    // With the window empty, whole spans go to the source's skip and are never copied.
    if (begin_ == end_ && source_.skipsWithoutCopy() && !atEnd_) {
      auto skipped =
          source_.skip(static_cast<std::size_t>(std::min<std::uint64_t>(n - consumed, SIZE_MAX)));
      if (!skipped) return std::unexpected(skipped.error());
      if (*skipped == 0) {
        atEnd_ = true;
        return shortStream();
      }
      consumed += *skipped;
      continue;
    }
    if (begin_ == end_) {
      // Whatever has arrived is enough: a network stream is not held up to fill the buffer.
      if (auto filled = fill(1); !filled) return std::unexpected(filled.error());
      if (begin_ == end_) return shortStream();
    }
    std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(n - consumed, end_ - begin_));
    consume(take);
    consumed += take;
  }
  return {};
}

Result<int> ebmlReader::peekIDLen() {
  auto first = source_.peek(1);
  if (!first) return std::unexpected(first.error());
  if (first->empty()) return shortStream();
  auto byte = static_cast<unsigned char>((*first)[0]);
  // Below 0x10 the ID would be longer than 4 bytes (0x0F gives 5) or have no length at all.
  if (byte < 0x10) return badByte("ID", byte);
  return vintLength(byte);
}

Result<std::uint32_t> ebmlReader::peekID() {
  auto len = peekIDLen();
  if (!len) return std::unexpected(len.error());
  auto bytes = source_.peek(static_cast<std::size_t>(*len));
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() < static_cast<std::size_t>(*len)) return shortStream();
  std::uint32_t id = 0;
  for (char c : *bytes)
    id = id << 8 | static_cast<unsigned char>(c);
  return id;
}

Result<std::uint32_t> ebmlReader::readID() {
  auto id = peekID();
  // idLength of the peeked ID equals its peeked length, since its first byte is never 0; on error
  // nothing is consumed.
  if (id) advance(static_cast<std::size_t>(idLength(*id)));
  return id;
}

Result<std::int64_t> ebmlReader::readSize() {
  auto first = source_.peek(1);
  if (!first) return std::unexpected(first.error());
  if (first->empty()) return shortStream();
  auto byte = static_cast<unsigned char>((*first)[0]);
  int len = vintLength(byte);
  if (len == 0) return badByte("size", byte);
  auto bytes = source_.peek(static_cast<std::size_t>(len));
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() < static_cast<std::size_t>(len)) {
    // The partial bytes are consumed before the error is reported.
    advance(bytes->size());
    return shortStream();
  }
  // Drops the length marker: for len 2 the mask 0xFF >> 2 keeps 6 bits, so 0x40 0x02 gives 2.
  std::uint64_t value = byte & (0xFFu >> len);
  for (int k = 1; k < len; ++k)
    value = value << 8 | static_cast<unsigned char>((*bytes)[k]);
  advance(static_cast<std::size_t>(len));
  // Value bits are 7 per byte: 0xFF alone, or 0x01 followed by seven 0xFF bytes, means an unknown
  // size.
  const std::uint64_t allOnes = (std::uint64_t{1} << (7 * len)) - 1;
  if (value == allOnes) return kUnknownSize;
  // At most 56 value bits, so the cast never gives a negative number.
  return static_cast<std::int64_t>(value);
}

Result<void> ebmlReader::skip(std::int64_t n) {
  // Also covers kUnknownSize, which skips nothing.
  if (n <= 0) return {};
  std::uint64_t consumed = 0;
  auto done = source_.discard(static_cast<std::uint64_t>(n), consumed);
  // Advanced by what was consumed even when the skip fails short.
  position_ += static_cast<std::int64_t>(consumed);
  return done;
}

Result<std::string> ebmlReader::readBytes(std::int64_t n) {
  if (n <= 0) return std::string();
  if (n > kMaxElementBytes) {
    (void)skip(n);  // a short skip shows at the next read
    return std::string();
  }
  // Allocated at full length up front; n is at most kMaxElementBytes here.
  std::string out(static_cast<std::size_t>(n), '\0');
  std::uint64_t consumed = 0;
  auto done = source_.readExactly(out.data(), out.size(), consumed);
  position_ += static_cast<std::int64_t>(consumed);
  if (!done) return std::unexpected(done.error());
  return out;
}

Result<std::uint64_t> ebmlReader::readUint(std::int64_t n) {
  if (n <= 0) return 0;
  if (n > kMaxElementBytes) {
    (void)skip(n);
    return 0;
  }
  std::uint64_t value = 0;
  // One byte at a time through readExactly, so nothing is allocated.
  for (std::int64_t k = 0; k < n; ++k) {
    char byte;
    std::uint64_t consumed = 0;
    auto done = source_.readExactly(&byte, 1, consumed);
    position_ += static_cast<std::int64_t>(consumed);
    if (!done) return std::unexpected(done.error());
    value = value << 8 | static_cast<unsigned char>(byte);
  }
  return value;
}

}  // namespace lumaro::subtitles
