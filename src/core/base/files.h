#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace lumaro::base {

// Drops a leading UTF-8 byte-order mark (only from a text longer than two bytes).
std::string_view skipByteOrderMark(std::string_view text);

// Whether `path` names something on disk; false for an empty path or one that cannot be checked.
bool isExistingFile(const std::filesystem::path& path);

// The whole file, or an error when it cannot be read.
Result<std::string> readWholeFile(const std::filesystem::path& path);

// Whether a link at the path of writeFileAtomic is followed.
enum class AtLink {
  follow,   // the file the link points to is replaced and the link stays (a store file the
            // user keeps elsewhere)
  replace,  // the link itself is replaced, its target never written (a file named by a site)
};

// Replaces `path` with `bytes` atomically: a temporary file in the same folder is written,
// flushed to disk and renamed over the old one, so a crash or a failed write never leaves a
// half-written file and the previous content survives any failure. The file is private to the
// user (0600), whatever the umask.
Result<void> writeFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                             AtLink atLink = AtLink::follow);

// How old a temporary file of writeFileAtomic must be before it counts as left behind: no save
// takes this long, so a younger one may still be written by a running instance.
inline constexpr std::chrono::minutes kStaleTemporaryAge{10};

// Removes the temporary files of `path` that writeFileAtomic left behind when the process died
// between creating and renaming one, if they are older than `age`. Errors are ignored.
void removeStaleTemporaries(const std::filesystem::path& path,
                            std::chrono::seconds age = kStaleTemporaryAge);

}  // namespace lumaro::base
