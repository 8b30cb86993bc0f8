#pragma once

#include <filesystem>
#include <string_view>

namespace lumaro::store {

// Where the program keeps its files: in the user's home folder, or in the working folder when
// there is none.
class HomeFiles {
 public:
  explicit HomeFiles(std::filesystem::path home) : home_(std::move(home)) {}

  const std::filesystem::path& home() const { return home_; }
  // A file in the home folder (the bare name in the working folder when there is none).
  std::filesystem::path file(std::string_view name) const {
    if (home_.empty()) return std::filesystem::path(name);
    return home_ / name;
  }

  std::filesystem::path config() const { return file(".lumaro_config.json"); }
  std::filesystem::path history() const { return file(".lumaro_downloads_history.json"); }
  // Running and failed downloads, so a closed or crashed program finds them again.
  std::filesystem::path activeDownloads() const { return file(".lumaro_downloads_active.json"); }
  std::filesystem::path favorites() const { return file(".lumaro_favorites.json"); }
  std::filesystem::path covers() const { return file(".lumaro_covers"); }

 private:
  std::filesystem::path home_;
};

}  // namespace lumaro::store
