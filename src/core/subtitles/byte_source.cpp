#include "core/subtitles/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumaro::subtitles {

Result<std::size_t> MemorySource::read(char* buffer, std::size_t size) {
  std::size_t n = std::min({size, maxChunk_, bytes_.size() - offset_});
  std::memcpy(buffer, bytes_.data() + offset_, n);
  offset_ += n;
  return n;
}

Result<std::unique_ptr<FileSource>> FileSource::open(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return fail(std::string("cannot open file: ") + std::strerror(errno));
  return std::unique_ptr<FileSource>(new FileSource(file));
}

Result<std::size_t> FileSource::read(char* buffer, std::size_t size) {
  std::size_t n = std::fread(buffer, 1, size, file_.get());
  if (n == 0 && std::ferror(file_.get())) return fail("file read failed");
  return n;
}

bool ChunkPipe::push(std::string_view bytes) {
  if (bytes.empty()) return true;
  std::unique_lock lock(mutex_);
  // A chunk larger than the whole capacity is still taken once the pipe is empty.
  changed_.wait(lock,
                [&] { return closed_ || queued_ == 0 || queued_ + bytes.size() <= capacity_; });
  if (closed_ || finished_) return false;
  chunks_.emplace_back(bytes);
  queued_ += bytes.size();
  changed_.notify_all();
  return true;
}

void ChunkPipe::finish(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  error_ = std::move(error);
  changed_.notify_all();
}

void ChunkPipe::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  chunks_.clear();
  queued_ = 0;
  changed_.notify_all();
}

Result<std::size_t> ChunkPipe::read(char* buffer, std::size_t size) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || finished_ || !chunks_.empty(); });
  if (chunks_.empty()) {
    if (error_) return std::unexpected(*error_);
    return 0;
  }
  std::size_t copied = 0;
  while (copied < size && !chunks_.empty()) {
    const std::string& front = chunks_.front();
    std::size_t n = std::min(size - copied, front.size() - frontOffset_);
    std::memcpy(buffer + copied, front.data() + frontOffset_, n);
    copied += n;
    frontOffset_ += n;
    if (frontOffset_ == front.size()) {
      chunks_.pop_front();
      frontOffset_ = 0;
    }
  }
  queued_ -= copied;
  changed_.notify_all();
  return copied;
}

}  // namespace lumaro::subtitles
