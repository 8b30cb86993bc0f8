/*
 * Shared helpers for the store files: reading and parsing one file while tolerating a leading
 * byte-order mark, and per-key readers that change a field only when its key holds the expected
 * type.
 */
#include "core/store/store_file.h"

#include "core/base/files.h"

namespace lumaro::store {

std::optional<Json> readStoreJSON(const std::filesystem::path& path) {
  auto text = base::readWholeFile(path);
  if (!text) return std::nullopt;
  return parseJSON(base::skipByteOrderMark(*text));
}

void readText(const Json& object, const char* key, std::string& field) {
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) field = it->get<std::string>();
}

void readFlag(const Json& object, const char* key, bool& field) {
  auto it = object.find(key);
  if (it != object.end() && it->is_boolean()) field = it->get<bool>();
}

void readInt64(const Json& object, const char* key, std::int64_t& field) {
  auto it = object.find(key);
  if (it == object.end()) return;
  // Whatever int64Of refuses, null included, leaves the field as it was.
  if (auto number = int64Of(*it)) field = *number;
}

}  // namespace lumaro::store
