/*
 * Turns JSON values into compact or indented text and parses text without throwing; both writers
 * share one helper that repairs bad UTF-8 and falls back to "null" on a library exception.
 */
#include "core/json/json.h"

#include <limits>

namespace lumaro {

namespace {

std::string dumpOrNull(const Json& value, int indent) {
  try {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
  } catch (const Json::exception&) {
    return "null";
  }
}

}  // namespace

std::string toJSON(const Json& value) {
  return dumpOrNull(value, -1);
}

std::string toIndentedJSON(const Json& value) {
  return dumpOrNull(value, 2);
}

std::optional<Json> parseJSON(std::string_view text) {
  // With exceptions off, invalid text yields a discarded value instead of throwing.
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::optional<std::int64_t> int64Of(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  // Unsigned values above the signed maximum, such as 2^63, give nothing.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  return std::nullopt;
}

}  // namespace lumaro
