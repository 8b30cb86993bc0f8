#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/guarded.h"
#include "core/json/json.h"
#include "core/store/store_writer.h"

namespace lumaro::store {

inline constexpr int kConnectionsMin = 1;
inline constexpr int kConnectionsMax = 16;
inline constexpr int kConnectionsDefault = 4;

// A connection count brought into its range.
int clampConnections(std::int64_t count);

// The settings record, guarded by the store lock.
struct Config {
  std::string theme = "kestra";
  std::string language = "en";
  std::string downloadDrive;  // the root downloads are stored under; the home folder by default
  bool animeMode = false;
  bool iranMode = false;
  // Connections one download may open to its server, kConnectionsMin to kConnectionsMax.
  int connectionsPerDownload = kConnectionsDefault;

  static Config defaults(const std::filesystem::path& home);
};

// The file form: the keys in declaration order.
Json toFileJSON(const Config& config);
// Applies a parsed settings file over `config`: unknown keys are ignored, a key of the wrong
// type keeps what `config` had, and empty texts fall back to the defaults.
void applyFileJSON(Config& config, const Json& file, const Config& defaults);

// What a settings change asks for; a field left empty keeps its setting.
struct SettingsChange {
  std::optional<std::string> theme, language, drive;
  std::optional<bool> animeMode, iranMode;
  std::optional<std::int64_t> connectionsPerDownload;
};

// Applies a change: a language other than "en" and "fa" is ignored, switching one catalogue
// mode on switches the other off, and a connection count is brought into its range.
void applySettings(Config& config, const SettingsChange& change);

struct StoreState;

// Replaces the settings record with the file's, over `defaults`; a missing or damaged file
// gives the defaults.
void loadConfig(Guarded<StoreState>& store, const std::filesystem::path& file,
                const Config& defaults);
// Queues the settings record for its file (newest wins); a failed write keeps the change in
// memory for this run and the old file whole.
SaveTicket saveConfig(Guarded<StoreState>& store, StoreWriter& writer);

}  // namespace lumaro::store
