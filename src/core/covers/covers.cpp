/*
 * Maps titles to cover files in the covers folder and back. File names are built from the title id
 * and the extension found in the image address. A page's request is answered only with a file that
 * lies directly in that folder. Files are turned into base64 data URIs and kept in a shared cache.
 * coverNameOf decides from the path text alone, while coverFileNamed resolves links on disk before
 * answering.
 */
#include "core/covers/covers.h"

#include <system_error>
#include <utility>

#include "core/base/files.h"
#include "core/base/text.h"

namespace lumaro::covers {

std::filesystem::path coversDir(const store::HomeFiles& files) {
  std::filesystem::path dir = files.covers();
  std::error_code ec;
  // A folder made here is the user's alone, as the files in it are.
  if (std::filesystem::create_directories(dir, ec)) {
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
  return dir;
}

std::string coverFileName(std::string_view titleId, std::string_view imageURL) {
  std::string name = titleId.empty() ? std::string("cover") : std::string(titleId);
  name = base::replaceReservedNameCharacters(std::move(name), base::NulInName::kept);
  std::string lower = base::asciiLower(imageURL);
  // The extension may appear anywhere in the lower-cased address, so "x.PNG?w=300" gives ".png",
  // and ".png" wins when ".webp" also appears.
  if (base::contains(lower, ".png")) return name + ".png";
  if (base::contains(lower, ".webp")) return name + ".webp";
  return name + ".jpg";
}

std::string_view coverMediaType(std::string_view path) {
  std::string lower = base::asciiLower(path);
  if (lower.ends_with(".png")) return "image/png";
  if (lower.ends_with(".webp")) return "image/webp";
  return "image/jpeg";
}

std::string coverNameOf(const store::HomeFiles& files, const std::string& path) {
  if (path.empty()) return {};
  const std::filesystem::path file(path);
  // Compared lexically, without looking at the disk, so the same folder named through a link, or
  // as a relative path, is not recognised.
  if (file.parent_path().lexically_normal() != files.covers().lexically_normal()) return {};
  std::string name = file.filename().string();
  return name == "." || name == ".." ? std::string() : name;
}

std::optional<std::filesystem::path> coverFileNamed(const store::HomeFiles& files,
                                                    std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::canonical(files.covers(), ec);
  if (ec) return std::nullopt;
  // Resolved, so a link inside the folder that points out of it is refused.
  const std::filesystem::path file = std::filesystem::canonical(folder / name, ec);
  // Comparing the resolved parent with the resolved folder refuses a name whose link leads into a
  // subfolder or outside.
  if (ec || file.parent_path() != folder || !std::filesystem::is_regular_file(file, ec)) {
    return std::nullopt;
  }
  return file;
}

std::string coverDataURI(CoverCache& coverCache, const std::string& path) {
  if (path.empty()) return {};
  std::string cached = coverCache.with([&](const std::map<std::string, std::string>& cache) {
    auto it = cache.find(path);
    return it == cache.end() ? std::string() : it->second;
  });
  // An empty cached value counts as a miss; an empty URI is never stored, because empty files
  // return early.
  if (!cached.empty()) return cached;
  // Read and encoded without the lock: two callers may both convert a file, the later store wins.
  auto bytes = base::readWholeFile(path);
  if (!bytes || bytes->empty()) return {};
  std::string uri =
      "data:" + std::string(coverMediaType(path)) + ";base64," + base::base64Encode(*bytes);
  coverCache.with(
      [&](std::map<std::string, std::string>& cache) { cache.insert_or_assign(path, uri); });
  return uri;
}

}  // namespace lumaro::covers
