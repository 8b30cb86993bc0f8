/*
 * Creates a uniquely named folder under the system temporary directory and removes it with its
 * contents on destruction, plus whole-file read and write helpers.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumaro::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumaro-test-XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors go into ec, so a failed removal never throws out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace lumaro::test
