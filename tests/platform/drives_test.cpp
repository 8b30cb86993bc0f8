/*
 * Tests that listDrives lists the home folder first, or the working folder when home is empty.
 * After it come mount points from the given table that sit directly inside one of the given volume
 * folders, are writable, are not system-internal and exist as folders. Volume folders are taken in
 * the order given, and a missing one is passed over without error.
 */
#include <gtest/gtest.h>

#include "platform/linux/drives.h"
#include "support/temp_dir.h"

namespace lumaro::platform {
namespace {

TEST(DrivesTest, HomeComesFirstAndFoldersThatAreNotMountPointsAreLeftOut) {
  test::TempDir home, media;
  std::filesystem::create_directory(media / "not-a-volume");
  // Nothing in the fresh temporary folders is mounted, so the real mount table adds nothing and
  // the missing folder is skipped.
  auto drives = listDrives(home.path(), {media.path(), "/no/such/folder"}, systemMounts());
  EXPECT_EQ(drives, std::vector<std::string>{home.path().string()});
}

TEST(DrivesTest, OnlyWritableVolumesDirectlyInsideAVolumeFolderAreListedInOrder) {
  test::TempDir home, media, mnt;
  for (const char* name : {"usb", "archive", "readonly", "system", "deep", "deep/inner"})
    std::filesystem::create_directory(media / name);
  std::filesystem::create_directory(mnt / "disk");
  const std::string media_ = media.path().string(), mnt_ = mnt.path().string();
  std::vector<MountEntry> table = {
      {.mountPoint = media_ + "/usb"},
      {.mountPoint = mnt_ + "/disk/"},      // a trailing slash names the same folder
      {.mountPoint = media_ + "/archive"},  // listed out of order
      {.mountPoint = media_ + "/readonly", .readOnly = true},
      {.mountPoint = media_ + "/system", .systemInternal = true},
      {.mountPoint = media_ + "/deep/inner"},  // two levels down
      {.mountPoint = media_ + "/unplugged"},   // in the table, but no folder to write to
      {.mountPoint = media_},                  // the volume folder itself
      {.mountPoint = media_ + "/usb"},         // mounted over again
      {.mountPoint = "/elsewhere/volume"},
  };
  auto drives = listDrives(home.path(), {media.path(), mnt.path()}, table);
  // Archive comes before usb though the table lists it after, the repeated usb appears once, and
  // media's volumes precede mnt's because the folders were passed in that order.
  EXPECT_EQ(drives, (std::vector<std::string>{home.path().string(), media_ + "/archive",
                                              media_ + "/usb", mnt_ + "/disk"}));
}

TEST(DrivesTest, WithoutAHomeFolderTheWorkingFolderComesFirst) {
  auto drives = listDrives({}, {}, {});
  EXPECT_EQ(drives, std::vector<std::string>{std::filesystem::current_path().string()});
}

}  // namespace
}  // namespace lumaro::platform
