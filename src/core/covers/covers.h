#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/guarded.h"
#include "core/base/log.h"
#include "core/net/http_client.h"
#include "core/store/favorites.h"
#include "core/store/home_files.h"
#include "core/store/store_state.h"
#include "core/store/store_writer.h"

namespace lumaro::covers {

// Cover file path (exactly as passed) to its data URI, under the cover-cache lock. Entries are
// never replaced or removed during a run.
using CoverCache = Guarded<std::map<std::string, std::string>>;

// What cover work reaches: the shared HTTP client, the log, the cover cache, the home folder's
// files, and the two lists that refer to cover files (history under the store lock, favourites
// under theirs).
struct Services {
  net::HttpClient& http;
  base::Log& log;
  CoverCache& cache;
  const store::HomeFiles& files;
  store::Store& store;
  store::FavoriteList& favorites;
  store::StoreWriters& writers;
};

// The most bytes of one cover image kept on disk.
inline constexpr std::size_t kMaxCoverBytes = 4194304;

// The covers folder, ".lumaro_covers" in the home folder, created (with its parents) on each
// call; a failure to create it is ignored.
std::filesystem::path coversDir(const store::HomeFiles& files);

// The cover file name of a title: its id with the nine characters Windows refuses replaced by
// "_" ("cover" for an empty id), and ".png", ".webp" or ".jpg" after the image address.
std::string coverFileName(std::string_view titleId, std::string_view imageURL);

// "image/png", "image/webp" or "image/jpeg", after the path's ending.
std::string_view coverMediaType(std::string_view path);

// Makes sure a title's cover is on disk: the existing file is reused, otherwise the image is
// fetched (at most 4 MiB kept) and written. The file's path, or empty when there is no address
// or it cannot be fetched or written.
std::string saveCoverOffline(Services& ctx, std::string_view titleId, std::string_view imageURL);

// The data URI of a cover file, cached for the run; empty for an empty path or a file that
// cannot be read or is empty. Takes only the cover-cache lock, so it may be called under the
// store lock or the downloads lock.
std::string coverDataURI(CoverCache& cache, const std::string& path);

// The name of a cover file that lies directly in the covers folder, which is how the page asks
// for it; empty for an empty path or a file anywhere else. Decided from the path alone: the file
// is looked at only when the page asks for it.
std::string coverNameOf(const store::HomeFiles& files, const std::string& path);

// The cover file a page's request names, after the name was decoded: only a plain name of a
// regular file directly in the covers folder. Nothing for an empty name, "." or "..", a name
// with a slash, a backslash or a NUL, a missing file, or one that resolves (through a link)
// outside the folder.
std::optional<std::filesystem::path> coverFileNamed(const store::HomeFiles& files,
                                                    std::string_view name);

// Saves a favourite's cover offline and records it in the favourites file, if the favourite is
// still there once the image is on disk.
void saveFavoriteCover(Services& ctx, const std::string& id, const std::string& imageURL);

}  // namespace lumaro::covers
