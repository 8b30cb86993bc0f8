/*
 * Builds, reads, changes and saves the settings record kept in the store state. Defaults point
 * downloads at the home folder, or at the working folder when there is none. A settings file is
 * applied over those defaults key by key, and a settings change field by field. The connection
 * count is clamped wherever it enters, so the record holds kConnectionsMin to kConnectionsMax.
 */
#include "core/store/settings.h"

#include <algorithm>

#include "core/base/files.h"
#include "core/store/store_file.h"
#include "core/store/store_state.h"

namespace lumaro::store {

Config Config::defaults(const std::filesystem::path& home) {
  Config config;
  config.downloadDrive = home.empty() ? std::filesystem::current_path().string() : home.string();
  return config;
}

int clampConnections(std::int64_t count) {
  // Clamping in 64 bits before narrowing keeps a huge value from wrapping: 0 becomes 1, 100
  // becomes 16, and 2^40 becomes 16.
  return static_cast<int>(std::clamp<std::int64_t>(count, kConnectionsMin, kConnectionsMax));
}

Json toFileJSON(const Config& config) {
  Json file = Json::object();
  file["theme"] = config.theme;
  file["language"] = config.language;
  file["download_drive"] = config.downloadDrive;
  file["anime_mode"] = config.animeMode;
  file["iran_mode"] = config.iranMode;
  file["connections_per_download"] = config.connectionsPerDownload;
  return file;
}

void applyFileJSON(Config& config, const Json& file, const Config& defaults) {
  if (!file.is_object()) return;
  readText(file, "theme", config.theme);
  readText(file, "language", config.language);
  readText(file, "download_drive", config.downloadDrive);
  readFlag(file, "anime_mode", config.animeMode);
  readFlag(file, "iran_mode", config.iranMode);
  // Reading into a 64-bit temporary lets an out-of-range file value be clamped instead of
  // truncated; a missing key clamps the current value, which leaves it unchanged.
  std::int64_t connections = config.connectionsPerDownload;
  readInt64(file, "connections_per_download", connections);
  config.connectionsPerDownload = clampConnections(connections);
  // An empty string in the file passes readText, so it is replaced by the default here.
  if (config.theme.empty()) config.theme = defaults.theme;
  if (config.language.empty()) config.language = defaults.language;
  if (config.downloadDrive.empty()) config.downloadDrive = defaults.downloadDrive;
}

void applySettings(Config& config, const SettingsChange& change) {
  if (change.theme) config.theme = *change.theme;
  // Any other language, empty included, is dropped without an error, and the other fields of the
  // change still apply.
  if (change.language && (*change.language == "en" || *change.language == "fa")) {
    config.language = *change.language;
  }
  if (change.drive) config.downloadDrive = *change.drive;
  if (change.animeMode) {
    config.animeMode = *change.animeMode;
    // The modes exclude each other; a change that turns both on applies iranMode last, so Iran
    // mode wins and anime mode ends off.
    if (config.animeMode) config.iranMode = false;
  }
  if (change.iranMode) {
    config.iranMode = *change.iranMode;
    if (config.iranMode) config.animeMode = false;
  }
  if (change.connectionsPerDownload) {
    config.connectionsPerDownload = clampConnections(*change.connectionsPerDownload);
  }
}

void loadConfig(Store& store, const std::filesystem::path& file, const Config& defaults) {
  Config config = defaults;
  // The file is read outside the lock; a file that parses but is not an object also leaves the
  // defaults.
  if (auto parsed = readStoreJSON(file)) applyFileJSON(config, *parsed, defaults);
  store.with([&](StoreState& state) { state.config = std::move(config); });
}

SaveTicket saveConfig(Store& store, StoreWriter& writer) {
  auto [stamp, text] = store.with([&](const StoreState& state) {
    return std::pair(writer.stamp(), toIndentedJSON(toFileJSON(state.config)));
  });
  return {&writer, writer.save(stamp, std::move(text))};
}

}  // namespace lumaro::store
