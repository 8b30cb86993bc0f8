#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro::platform {

// A mounted file system as the mount table lists it.
struct MountEntry {
  std::filesystem::path mountPoint;
  bool readOnly = false;
  bool systemInternal = false;  // proc, tmpfs, autofs and the like: no place for downloads
};

// The folders where volumes of `userName` are mounted: /media/USER, /run/media/USER, then /mnt
// (only /mnt when the name is unknown).
std::vector<std::filesystem::path> volumeFolders(std::string_view userName);

// The system's mount table, read anew on every call.
std::vector<MountEntry> systemMounts();

// The roots downloads may go to: the home folder (the working folder when there is none), then
// every writable mount point directly inside one of `folders`, folder by folder in name order,
// each once.
std::vector<std::string> listDrives(const std::filesystem::path& home,
                                    const std::vector<std::filesystem::path>& folders,
                                    const std::vector<MountEntry>& mounts);

// listDrives over the current user's volume folders and the system's mount table.
std::vector<std::string> userDrives(const std::filesystem::path& home);

}  // namespace lumaro::platform
