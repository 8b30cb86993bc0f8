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

// Replaces `path` with `bytes` atomically: a temporary file in the same folder is written,
// flushed to disk and renamed over the old one, so a crash or a failed write never leaves a
// half-written file and the previous content survives any failure. When `path` is a symbolic
// link, the file it points to is replaced and the link stays.
Result<void> writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// How old a temporary file of writeFileAtomic must be before it counts as left behind: no save
// takes this long, so a younger one may still be written by a running instance.
inline constexpr std::chrono::minutes kStaleTemporaryAge{10};

// Removes the temporary files of `path` that writeFileAtomic left behind when the process died
// between creating and renaming one, if they are older than `age`. Errors are ignored.
void removeStaleTemporaries(const std::filesystem::path& path,
                            std::chrono::seconds age = kStaleTemporaryAge);

}  // namespace lumaro::base
