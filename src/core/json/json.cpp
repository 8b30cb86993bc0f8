#include "core/json/json.h"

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

std::string toJSON(const Json& value) { return dumpOrNull(value, -1); }

std::string toIndentedJSON(const Json& value) { return dumpOrNull(value, 2); }

std::optional<Json> parseJSON(std::string_view text) {
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace lumaro
