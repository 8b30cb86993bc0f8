/*
 * Checks that the store's listDrives, given home and volume folders in one options struct, lists
 * only home when no given folder holds a mount point.
 */
#include <gtest/gtest.h>

#include "core/store/drives.h"
#include "support/temp_dir.h"

namespace lumaro::store {
namespace {

TEST(DrivesTest, HomeComesFirstAndFoldersThatAreNotMountPointsAreLeftOut) {
  test::TempDir home, media;
  std::filesystem::create_directory(media / "not-a-volume");
  auto drives = listDrives({.home = home.path(), .volumeFolders = {media.path(), "/no/such/folder"}});
  EXPECT_EQ(drives, std::vector<std::string>{home.path().string()});
}


}  // namespace
}  // namespace lumaro::store
