/*
 * Builds the list of places files may be stored: the home folder first, then writable mounted
 * volumes under per-user media folders and /mnt. systemDriveRoots chooses the folders to search
 * and listDrives scans them. An entry counts as a volume only when it is a directory on a
 * different device from its parent folder and the process may write to it.
 */
#include "core/store/drives.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

namespace lumaro::store {

namespace {

// Empty when the effective user has no password entry or the lookup fails; only /mnt is then
// searched.
std::string currentUserName() {
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return {};
}

// A device ID that differs from the parent folder's means something is mounted there; ordinary
// subfolders share the parent's device and are skipped.
bool isWritableMountPoint(const std::filesystem::path& folder, dev_t parentDevice) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return info.st_dev != parentDevice && ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

DriveSearch systemDriveRoots(const std::filesystem::path& home) {
  DriveSearch search{.home = home, .volumeFolders = {}};
  if (std::string user = currentUserName(); !user.empty()) {
    search.volumeFolders.push_back(std::filesystem::path("/media") / user);
    search.volumeFolders.push_back(std::filesystem::path("/run/media") / user);
  }
  search.volumeFolders.emplace_back("/mnt");
  return search;
}

std::vector<std::string> listDrives(const DriveSearch& search) {
  std::vector<std::string> drives;
  // An empty home falls back to the working directory.
  drives.push_back(search.home.empty() ? std::filesystem::current_path().string()
                                       : search.home.string());
  for (const auto& folder : search.volumeFolders) {
    struct stat parent {};
    if (::stat(folder.c_str(), &parent) != 0) continue;
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // With the error_code form, a folder that cannot be opened yields no entries instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (isWritableMountPoint(entry.path(), parent.st_dev)) found.push_back(entry.path());
    }
    // Sorted within each folder for a stable order; a path already listed is not added again.
    std::ranges::sort(found);
    for (auto& path : found) {
      if (std::ranges::find(drives, path.string()) == drives.end()) drives.push_back(path.string());
    }
  }
  return drives;
}

}  // namespace lumaro::store
