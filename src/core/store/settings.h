#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/guarded.h"
#include "core/json/json.h"

namespace lumaro::store {

// The settings record, guarded by the store lock.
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

// What a settings change asks for; a field left empty keeps its setting.
struct SettingsChange {
  std::optional<std::string> theme, language, drive;
  std::optional<bool> animeMode, iranMode;
};

// Applies a change: a language other than "en" and "fa" is ignored, and switching one catalogue
// mode on switches the other off.
void applySettings(Config& config, const SettingsChange& change);

struct StoreState;

// Replaces the settings record with the file's, over `defaults`; a missing or damaged file
// gives the defaults.
void loadConfig(Guarded<StoreState>& store, const std::filesystem::path& file,
                const Config& defaults);
// Writes the settings record; a failed write keeps the change in memory for this run.
void saveConfig(Guarded<StoreState>& store, const std::filesystem::path& file);

}  // namespace lumaro::store
