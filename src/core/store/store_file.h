#pragma once

#include <filesystem>
#include <optional>

#include "core/json/json.h"

namespace lumaro::store {

// A store file read and parsed: nothing when it is missing, unreadable or not JSON.
std::optional<Json> readStoreJSON(const std::filesystem::path& path);

}  // namespace lumaro::store
