#include "core/store/store_file.h"

#include "core/base/files.h"

namespace lumaro::store {

std::optional<Json> readStoreJSON(const std::filesystem::path& path) {
  auto text = base::readWholeFile(path);
  if (!text) return std::nullopt;
  return parseJSON(base::skipByteOrderMark(*text));
}

}  // namespace lumaro::store
