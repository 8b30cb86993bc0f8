#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json.h"

namespace lumaro::store {

// A store file read and parsed: nothing when it is missing, unreadable or not JSON.
std::optional<Json> readStoreJSON(const std::filesystem::path& path);

// Lenient readers of one key of a store file's object: a key that is missing or holds another
// type leaves the field as it was.
void readText(const Json& object, const char* key, std::string& field);
void readFlag(const Json& object, const char* key, bool& field);
void readInt64(const Json& object, const char* key, std::int64_t& field);

}  // namespace lumaro::store
