#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/app/guarded.h"

namespace lumaro::app {
class AppContext;
}

namespace lumaro::downloads {

// Cover file path (exactly as passed) to its data URI, under the cover-cache lock. Entries are
// never replaced or removed during a run.
using CoverCache = Guarded<std::map<std::string, std::string>>;

// The most bytes of one cover image kept on disk.
inline constexpr std::size_t kMaxCoverBytes = 4194304;

// The covers folder, ".lumaro_covers" in the home folder, created (with its parents) on each
// call; a failure to create it is ignored.
std::filesystem::path coversDir(const app::AppContext& ctx);

// The cover file name of a title: its id with the nine characters Windows refuses replaced by
// "_" ("cover" for an empty id), and ".png", ".webp" or ".jpg" after the image address.
std::string coverFileName(std::string_view titleId, std::string_view imageURL);

// "image/png", "image/webp" or "image/jpeg", after the path's ending.
std::string_view coverMediaType(std::string_view path);

// Standard Base64 with "=" padding.
std::string base64Encode(std::string_view bytes);

// Makes sure a title's cover is on disk: the existing file is reused, otherwise the image is
// fetched (at most 4 MiB kept) and written. The file's path, or empty when there is no address
// or it cannot be fetched or written.
std::string saveCoverOffline(app::AppContext& ctx, std::string_view titleId,
                             std::string_view imageURL);

// The data URI of a cover file, cached for the run; empty for an empty path or a file that
// cannot be read or is empty. Takes only the cover-cache lock, so it may be called under the
// store lock or the downloads lock.
std::string coverDataURI(app::AppContext& ctx, const std::string& path);

}  // namespace lumaro::downloads
