/*
 * Turns the JSON text of a call's argument array into values checked one by one against the call's
 * declared parameter types. decodeArgs parses the text and checks that it is an array of the right
 * length. It then hands each element to decodeOne with its position. The first mismatch becomes
 * the error, naming the argument by its 1-based position and the type it should have had.
 */
#include "bridge/args.h"

#include <cmath>
#include <limits>

#include "core/json/json.h"

namespace lumaro::bridge {

namespace {

// Gives the wording for the error message; the trailing "?" is reached only for a value outside
// the three enumerators.
const char* typeName(ParamType type) {
  switch (type) {
    case ParamType::text:
      return "a string";
    case ParamType::integer:
      return "an integer";
    case ParamType::boolean:
      return "true or false";
  }
  return "?";
}

Result<Args::Value> decodeOne(const Json& value, ParamType type, std::size_t index) {
  auto wrong = [&] {
    return fail("argument " + std::to_string(index + 1) + " must be " + typeName(type));
  };
  switch (type) {
    case ParamType::text:
      if (!value.is_string()) return wrong();
      return Args::Value(value.get<std::string>());
    case ParamType::boolean:
      if (!value.is_boolean()) return wrong();
      return Args::Value(value.get<bool>());
    case ParamType::integer:
      if (value.is_number_integer()) {
        // An unsigned JSON integer above the int64 maximum, such as 9223372036854775808, does not
        // fit in a signed 64-bit value and is refused.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return wrong();
        }
        return Args::Value(value.get<std::int64_t>());
      }
      if (value.is_number_float()) {
        // Script numbers are doubles: 2.0 is the integer 2, 2.5 is not an integer.
        double d = value.get<double>();
        // Only finite whole values below 9.0e15 in magnitude are accepted, so the cast to int64 is
        // exact: 2.0 becomes 2, while 2.5, NaN or 1e16 are refused.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15) {
          return Args::Value(static_cast<std::int64_t>(d));
        }
      }
      return wrong();
  }
  return wrong();
}

}  // namespace

Result<Args> decodeArgs(std::string_view argsJSON, std::span<const ParamType> params) {
  auto parsed = parseJSON(argsJSON);
  if (!parsed) return fail("arguments are not valid JSON");
  if (!parsed->is_array()) return fail("arguments are not a JSON array");
  // The count must match exactly, so one argument too many or too few fails with a message such as
  // "expected 3 argument(s), got 2".
  if (parsed->size() != params.size()) {
    return fail("expected " + std::to_string(params.size()) + " argument(s), got " +
                std::to_string(parsed->size()));
  }
  std::vector<Args::Value> values;
  values.reserve(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    auto value = decodeOne((*parsed)[i], params[i], i);
    // The first argument that fails stops decoding, and its error is passed on unchanged.
    if (!value) return std::unexpected(value.error());
    values.push_back(std::move(*value));
  }
  return Args(std::move(values));
}

}  // namespace lumaro::bridge
