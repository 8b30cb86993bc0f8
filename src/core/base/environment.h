#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumaro::base {

// Looks up an environment variable: its value, or nothing when unset or empty. Tests pass their
// own lookup, so no test depends on the environment it runs in.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The lookup over the process environment.
EnvLookup processEnvironment();

// A base folder of the desktop's conventions: the value of `variable` (XDG_CONFIG_HOME,
// XDG_CACHE_HOME, XDG_DATA_HOME) when it is an absolute path, else `underHome` in the home
// folder; empty when neither is known.
std::filesystem::path xdgBaseFolder(const EnvLookup& getenv, const char* variable,
                                    const std::filesystem::path& home, const char* underHome);

}  // namespace lumaro::base
