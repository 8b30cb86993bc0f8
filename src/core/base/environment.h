#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lumaro::base {

// Looks up an environment variable: its value, or nothing when unset or empty. Tests pass their
// own lookup, so no test depends on the environment it runs in.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The lookup over the process environment.
EnvLookup processEnvironment();

}  // namespace lumaro::base
