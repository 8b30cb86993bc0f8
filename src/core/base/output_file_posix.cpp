/*
 * Implements OutputFile over POSIX descriptors. open picks its flags from the mode, write and
 * writeAt loop until every byte is out, and reserve claims disk space up front. Every error passes
 * through systemError with the action and path in its message, so the ErrorCode follows errno. A
 * moved-from or closed file holds -1.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/base/output_file.h"

namespace lumaro::base {

namespace {

Error fileError(int number, std::string_view what, const std::filesystem::path& path) {
  std::string text(what);
  text += ' ';
  text += path.string();
  return systemError(number, std::move(text));
}

FileIdentity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

// O_NOFOLLOW makes the open fail with ELOOP when the last path component is a link, which
// systemError maps to permission_denied. The 0644 mode applies only when the file is created.
// Update mode keeps the existing bytes, since it adds neither O_TRUNC nor O_APPEND.
Result<OutputFile> OutputFile::open(const std::filesystem::path& path, Mode mode) {
  int flags = O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  switch (mode) {
    case Mode::truncate:
      flags |= O_WRONLY | O_TRUNC;
      break;
    case Mode::append:
      flags |= O_WRONLY | O_APPEND;
      break;
    case Mode::update:
      flags |= O_RDWR;
      break;
  }
  OutputFile file;
  file.fd_ = ::open(path.c_str(), flags, 0644);
  if (file.fd_ < 0) return std::unexpected(fileError(errno, "cannot open", path));
  file.path_ = path;
  return file;
}

// The source is left at -1 so its destructor closes nothing.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

// Self-assignment is skipped, since close() would shut the very descriptor that is kept.
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

// After a short write, the rest of the view is sent again; EINTR retries without advancing.
Result<void> OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fileError(errno, "cannot write", path_));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// pwrite leaves the descriptor's offset alone, which lets threads write separate ranges at once.
// Each partial write advances both the view and the offset.
Result<void> OutputFile::writeAt(std::string_view bytes, std::int64_t offset) const {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fileError(errno, "cannot write", path_));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return {};
}

// posix_fallocate returns its error number rather than setting errno, so that number is passed on.
// When the file system cannot reserve (EOPNOTSUPP or EINVAL), ftruncate only sets the length.
Result<void> OutputFile::reserve(std::int64_t length) {
  int reserved = ::posix_fallocate(fd_, 0, length);
  if (reserved == EOPNOTSUPP || reserved == EINVAL) {
    if (::ftruncate(fd_, length) != 0)
      return std::unexpected(fileError(errno, "cannot size", path_));
  } else if (reserved != 0) {
    return std::unexpected(fileError(reserved, "cannot reserve space for", path_));
  }
  return {};
}

std::optional<FileIdentity> OutputFile::identity() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return std::nullopt;
  return identityOf(info);
}

void OutputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// lstat describes a link at the path itself, not its target, which matches open refusing links.
std::optional<FileAtPath> fileAt(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileAtPath{identityOf(info), static_cast<std::int64_t>(info.st_size)};
}

}  // namespace lumaro::base
