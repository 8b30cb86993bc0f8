/*
 * Provides process-environment lookups that treat an empty variable like an unset one, and
 * resolves an XDG-style base folder from a variable or from a folder under home.
 */
#include "core/base/environment.h"

#include <cstdlib>

namespace lumaro::base {

EnvLookup processEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
  };
}

std::filesystem::path xdgBaseFolder(const EnvLookup& getenv, const char* variable,
                                    const std::filesystem::path& home, const char* underHome) {
  // A relative value is invalid by the convention and ignored.
  if (auto value = getenv(variable); value && std::filesystem::path(*value).is_absolute())
    return *value;
  // With no home, the result is an empty path rather than a relative one.
  if (home.empty()) return {};
  return home / underHome;
}

}  // namespace lumaro::base
