#pragma once

#if defined(__linux__)
#include <sys/mount.h>
#endif

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace lumaro::test {

// A small file system of its own mounted over a folder, so a test can fill the disk. Mounting
// needs root on Linux (as in CI); elsewhere `mounted()` is false and the test skips.
class SmallDisk {
 public:
  SmallDisk(std::filesystem::path at, std::size_t bytes) : at_(std::move(at)) {
#if defined(__linux__)
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
#else
    (void)bytes;  // no such file system here: the tests that need one skip
#endif
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
#if defined(__linux__)
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
#endif
  }

  bool mounted() const { return mounted_; }

  // Takes every free byte left.
  void fill() const {
    std::ofstream out(at_ / "ballast", std::ios::binary);
    const std::string block(64 << 10, 'b');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    out.close();
    std::ofstream last(at_ / "ballast-small", std::ios::binary);
    while (last.put('b')) {
    }
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace lumaro::test
