#include "core/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace lumaro::base {

std::string_view skipByteOrderMark(std::string_view text) {
  if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

bool isExistingFile(const std::filesystem::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

Result<std::string> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail("cannot read " + path.string());
  return std::move(buffer).str();
}

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::filesystem::path temporaryFolder(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// The name of a temporary file for `path` without its six random characters.
std::string temporaryPrefix(const std::filesystem::path& path) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely about a literal prepended to a
  // temporary string (-Wrestrict inside std::string's insert).
  std::string prefix = ".";
  prefix += path.filename().string();
  prefix += ".tmp-";
  return prefix;
}

// The file a path finally names: a symbolic link is followed (through a bounded chain, so a loop
// ends), so people who keep a store file elsewhere and link it keep their link.
std::filesystem::path linkTarget(const std::filesystem::path& path) {
  constexpr int kMaxLinks = 40;
  std::filesystem::path current = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(current, ec)) return current;
    std::filesystem::path target = std::filesystem::read_symlink(current, ec);
    if (ec) return current;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current;
}

}  // namespace

Result<void> writeFileAtomic(const std::filesystem::path& linkOrFile, std::string_view bytes,
                             AtLink atLink) {
  // The temporary file goes beside the file that is replaced, so the rename stays atomic.
  const std::filesystem::path path = atLink == AtLink::follow ? linkTarget(linkOrFile) : linkOrFile;
  std::string tmpl = (temporaryFolder(path) / (temporaryPrefix(path) + "XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  // mkstemp makes the file 0600, which it keeps: the stores say what the user watches.
  if (fd < 0) return std::unexpected(systemError(errno, "cannot create temporary file"));
  std::optional<Error> error;
  if (!writeAll(fd, bytes)) {
    error = systemError(errno, "cannot write");
  } else if (::fsync(fd) != 0) {
    error = systemError(errno, "cannot flush");
  }
  if (::close(fd) != 0 && !error) error = systemError(errno, "cannot close");
  if (!error && ::rename(tmpl.c_str(), path.c_str()) != 0) {
    error = systemError(errno, "cannot replace");
  }
  if (error) {
    ::unlink(tmpl.c_str());
    return std::unexpected(*error);
  }
  return {};
}

void removeStaleTemporaries(const std::filesystem::path& linkOrFile, std::chrono::seconds age) {
  const std::filesystem::path path = linkTarget(linkOrFile);
  const std::string prefix = temporaryPrefix(path);
  const auto cutoff = std::filesystem::file_time_type::clock::now() - age;
  std::error_code ec;
  std::filesystem::directory_iterator it(temporaryFolder(path), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    std::error_code fileError;
    if (!it->is_regular_file(fileError)) continue;
    auto written = std::filesystem::last_write_time(it->path(), fileError);
    if (fileError || written > cutoff) continue;
    std::filesystem::remove(it->path(), fileError);
  }
}

}  // namespace lumaro::base
