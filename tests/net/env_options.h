#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/app/app_context.h"

namespace lumaro::test {

// Context options whose environment is exactly `vars` (an empty value counts as unset, as in
// the process environment lookup).
inline app::AppOptions optionsWithEnv(std::map<std::string, std::string> vars) {
  app::AppOptions options;
  options.env = [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
  return options;
}

}  // namespace lumaro::test
