#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace lumaro::app {
class AppContext;
}

namespace lumaro::store {

inline constexpr std::string_view kProgramVersion = "3.4";

// The settings record. Guarded by the store lock (AppContext::store()).
struct Config {
  std::string theme = "kestra";
  std::string language = "en";
  std::string downloadDrive;  // the root downloads are stored under; the home folder by default
  bool animeMode = false;
  bool iranMode = false;

  static Config defaults(const std::filesystem::path& home);
};

// The file form: the five keys in declaration order.
Json toFileJSON(const Config& config);
// Applies a parsed settings file over `config`: unknown keys are ignored, a key of the wrong
// type keeps what `config` had, and empty texts fall back to the defaults.
void applyFileJSON(Config& config, const Json& file, const Config& defaults);

void loadConfig(app::AppContext& ctx);
void saveConfig(app::AppContext& ctx);

// vexInit: the settings, the version and the drive list, as JSON text.
std::string bridgeInit(app::AppContext& ctx, std::vector<std::string> drives);
// vexSettings: applies the changed settings in `request` and writes the file; answers
// {"status":"ok"} or {"error": message} when the request is not an object of the right types.
std::string bridgeSettings(app::AppContext& ctx, std::string_view request);

}  // namespace lumaro::store
