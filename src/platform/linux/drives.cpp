/*
 * Lists the roots downloads may go to: the home folder (or the working folder when home is empty)
 * first, then writable mount points lying directly inside the user's media folders and /mnt.
 * systemMounts reads the mount table through GIO, volumeFolders names the folders to look in, and
 * listDrives matches the two, sorting each folder's mounts and skipping paths already listed.
 */
#include "platform/linux/drives.h"

#include <gio/gunixmounts.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace lumaro::platform {

namespace {

// Empty when the password database has no entry, so volumeFolders then offers only /mnt.
std::string currentUserName() {
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return {};
}

// "/mnt/" and "/mnt" name the same folder; the mount table writes neither form on its own.
std::filesystem::path folderPath(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  // "/mnt/" normalises to a path with an empty filename, so it is cut back to "/mnt"; the root "/"
  // is kept as it is.
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
    normal = normal.parent_path();
  return normal;
}

bool isWritableVolume(const MountEntry& mount) {
  // Also asks the kernel whether this process may write there.
  return !mount.readOnly && !mount.systemInternal && ::access(mount.mountPoint.c_str(), W_OK) == 0;
}

}  // namespace

std::vector<std::filesystem::path> volumeFolders(std::string_view userName) {
  std::vector<std::filesystem::path> folders;
  if (!userName.empty()) {
    folders.push_back(std::filesystem::path("/media") / userName);
    folders.push_back(std::filesystem::path("/run/media") / userName);
  }
  folders.emplace_back("/mnt");
  return folders;
}

std::vector<MountEntry> systemMounts() {
  std::vector<MountEntry> mounts;
  GList* entries = g_unix_mounts_get(nullptr);
  for (GList* item = entries; item != nullptr; item = item->next) {
    auto* entry = static_cast<GUnixMountEntry*>(item->data);
    mounts.push_back({.mountPoint = g_unix_mount_get_mount_path(entry),
                      .readOnly = g_unix_mount_is_readonly(entry) != FALSE,
                      .systemInternal = g_unix_mount_is_system_internal(entry) != FALSE});
    // The mount path was copied into the entry above, so each GIO entry is freed here, then the
    // list itself.
    g_unix_mount_free(entry);
  }
  g_list_free(entries);
  return mounts;
}

std::vector<std::string> listDrives(const std::filesystem::path& home,
                                    const std::vector<std::filesystem::path>& folders,
                                    const std::vector<MountEntry>& mounts) {
  std::vector<std::string> drives;
  drives.push_back(home.empty() ? std::filesystem::current_path().string() : home.string());
  for (const auto& folder : folders) {
    const std::filesystem::path parent = folderPath(folder);
    std::vector<std::filesystem::path> found;
    for (const MountEntry& mount : mounts) {
      std::filesystem::path point = folderPath(mount.mountPoint);
      // Only direct children count: "/media/ann/USB" matches the folder "/media/ann", but
      // "/media/ann/USB/part" and "/media/ann" itself do not.
      if (point.parent_path() == parent && point != parent && isWritableVolume(mount))
        found.push_back(point);
    }
    std::ranges::sort(found);
    for (const auto& point : found) {
      // Keeps a mount out when it already appears, including when it equals the home folder.
      if (std::ranges::find(drives, point.string()) == drives.end())
        drives.push_back(point.string());
    }
  }
  return drives;
}

std::vector<std::string> userDrives(const std::filesystem::path& home) {
  return listDrives(home, volumeFolders(currentUserName()), systemMounts());
}

}  // namespace lumaro::platform
