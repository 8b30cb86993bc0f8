#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/error.h"

namespace lumaro::base {

// Which file an open file or a path is: its device and its number there.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file a download is written into, in binary. It is never opened through a link at its name:
// a link there was not made by the program, so the open fails (permission_denied) and the
// link's target is never written. Closed when it goes.
class OutputFile {
 public:
  enum class Mode {
    truncate,  // from byte 0
    append,    // after what the file holds
    update,    // kept as it is, written at given places
  };

  static Result<OutputFile> open(const std::filesystem::path& path, Mode mode);

  OutputFile() = default;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { close(); }

  bool isOpen() const { return fd_ >= 0; }
  // Writes all of `bytes` after what was written before.
  Result<void> write(std::string_view bytes);
  // Writes all of `bytes` at `offset`; several threads may write different places at once.
  Result<void> writeAt(std::string_view bytes, std::int64_t offset) const;
  // Takes `length` bytes of disk at once, so a full disk shows now (disk_full) rather than in
  // the middle of a transfer. Only a file system that cannot reserve gets a file of that
  // length without the space.
  Result<void> reserve(std::int64_t length);
  std::optional<FileIdentity> identity() const;
  void close();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// What is at `path` itself (a link there is not followed): its identity and size; nothing when
// nothing is there.
struct FileAtPath {
  FileIdentity identity;
  std::int64_t size = 0;
};
std::optional<FileAtPath> fileAt(const std::filesystem::path& path);

}  // namespace lumaro::base
