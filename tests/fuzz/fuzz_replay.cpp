#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "support/temp_dir.h"

namespace lumaro::fuzz {

void replayCorpus(const char* target, FuzzEntry entry) {
  const std::filesystem::path folder =
      std::filesystem::path(LUMARO_SOURCE_DIR) / "fuzz/corpus" / target;
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(folder)) {
    for (const auto& found : std::filesystem::directory_iterator(folder)) {
      if (found.is_regular_file()) files.push_back(found.path());
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no corpus in " << folder;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string bytes = test::readFile(file);
    // Through a buffer of exactly the input's size, as the fuzzer calls it, so a read past the
    // end is caught by the address checker.
    std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
    entry(exact.empty() ? nullptr : exact.data(), exact.size());
  }
}

}  // namespace lumaro::fuzz
