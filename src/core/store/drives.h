#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumaro::store {

// Where download roots are looked for: the home folder first, then folders whose
// subfolders may be mounted volumes.
struct DriveSearch {
  std::filesystem::path home;
  std::vector<std::filesystem::path> volumeFolders;
};

// The home folder, then /media/$USER, /run/media/$USER and /mnt.
DriveSearch systemDriveRoots(const std::filesystem::path& home);

// The roots downloads may go to: the home folder, then every writable volume mounted directly
// under a volume folder, in name order. Built anew on every call.
std::vector<std::string> listDrives(const DriveSearch& search);

}  // namespace lumaro::store
