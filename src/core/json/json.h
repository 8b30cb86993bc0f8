#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lumaro {

// Objects keep their keys in insertion order, so records serialise in declaration order.
// Maps that must be in byte order are built as std::map before conversion.
using Json = nlohmann::ordered_json;

// The compact JSON text of a value, or "null" when it cannot be written. Invalid UTF-8 (sites
// send it) becomes U+FFFD instead of failing the whole answer.
std::string toJSON(const Json& value);

// The two-space indented form the store files use, with the same UTF-8 repair.
std::string toIndentedJSON(const Json& value);

// A whole number that fits a signed 64-bit integer; nothing for any other value.
std::optional<std::int64_t> int64Of(const Json& value);

// Parses JSON text; nothing when it is not valid JSON.
std::optional<Json> parseJSON(std::string_view text);

}  // namespace lumaro
