#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.h"

namespace lumaro::bridge {

enum class ParamType { text, integer, boolean };

// The decoded arguments of one call, already checked against the call's parameter types, so
// the typed accessors cannot fail for a parameter the call declares.
class Args {
 public:
  using Value = std::variant<std::string, std::int64_t, bool>;

  explicit Args(std::vector<Value> values) : values_(std::move(values)) {}

  const std::string& text(std::size_t i) const { return std::get<std::string>(values_.at(i)); }
  std::int64_t integer(std::size_t i) const { return std::get<std::int64_t>(values_.at(i)); }
  bool boolean(std::size_t i) const { return std::get<bool>(values_.at(i)); }
  std::size_t size() const { return values_.size(); }

 private:
  std::vector<Value> values_;
};

// Decodes the JSON text of an argument array into exactly `params`: the count must match and
// every value must have its parameter's JSON type (an integer must be a whole number that fits
// in 64 bits). Otherwise an error whose message says what was wrong.
Result<Args> decodeArgs(std::string_view argsJSON, std::span<const ParamType> params);

}  // namespace lumaro::bridge
