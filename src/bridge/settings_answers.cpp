/*
 * Serves the settings pages. initAnswer copies the stored config, the offered drives and the
 * program version into one object. settingsAnswer first validates a change request completely,
 * then applies it under the store lock and saves the config. Validation rejects unknown keys,
 * wrongly typed values, languages other than en and fa, and drives that are not absolute, listed,
 * existing folders. Any failure is returned as an error answer before anything is applied.
 */
#include <algorithm>
#include <filesystem>
#include <optional>

#include "bridge/answers.h"
#include "core/base/version.h"
#include "core/store/settings.h"

namespace lumaro::bridge {

std::string initAnswer(app::AppContext& app, const std::vector<std::string>& drives) {
  // The config is copied out under the lock, so the JSON is built without holding it.
  store::Config config =
      app.store().with([](const store::StoreState& state) { return state.config; });
  Json answer = Json::object();
  answer["anime_mode"] = config.animeMode;
  answer["connections_per_download"] = config.connectionsPerDownload;
  answer["drive"] = config.downloadDrive;
  answer["drives"] = drives;
  answer["iran_mode"] = config.iranMode;
  answer["language"] = config.language;
  answer["theme"] = config.theme;
  answer["version"] = base::kProgramVersion;
  return toJSON(answer);
}

namespace {

// The keys a settings change may hold.
constexpr std::string_view kSettingsKeys[] = {
    "theme", "language", "drive", "anime_mode", "iran_mode", "connections_per_download"};

std::unexpected<Error> invalid(std::string message) {
  return fail(ErrorCode::invalid_argument, std::move(message));
}

// A drive is one of the listed roots, and a folder that exists.
Result<void> checkDrive(const std::string& drive, const std::vector<std::string>& drives) {
  if (drive.empty()) return invalid("\"drive\" is empty");
  const std::filesystem::path path(drive);
  if (!path.is_absolute()) return invalid("\"drive\" is not an absolute folder");
  if (std::ranges::find(drives, drive) == drives.end()) {
    return invalid("\"drive\" is not one of the listed drives");
  }
  std::error_code ec;
  // The error_code overload turns an unreadable path into a "does not exist" answer instead of
  // throwing.
  if (!std::filesystem::is_directory(path, ec)) return invalid("\"drive\" does not exist");
  return {};
}

Result<store::SettingsChange> decodeSettingsRequest(std::string_view text,
                                                    const std::vector<std::string>& drives) {
  auto parsed = parseJSON(text);
  if (!parsed) return invalid("request is not valid JSON");
  store::SettingsChange change;
  // A JSON null yields a change with every field unset, and that change is still applied and
  // saved.
  if (parsed->is_null()) return change;  // nothing to change
  if (!parsed->is_object()) return invalid("request is not a JSON object");
  // Keys are checked before any value, so an unknown key is reported even when a known key is
  // badly typed.
  for (const auto& [key, value] : parsed->items()) {
    if (std::ranges::find(kSettingsKeys, key) == std::end(kSettingsKeys)) {
      return invalid("unknown setting \"" + key + "\"");
    }
  }
  auto text_ = [&](const char* key, std::optional<std::string>& out) -> Result<void> {
    auto it = parsed->find(key);
    // A missing key and an explicit null both leave the optional empty.
    if (it == parsed->end() || it->is_null()) return {};
    if (!it->is_string()) return invalid(std::string("\"") + key + "\" must be a string");
    out = it->get<std::string>();
    return {};
  };
  auto flag = [&](const char* key, std::optional<bool>& out) -> Result<void> {
    auto it = parsed->find(key);
    if (it == parsed->end() || it->is_null()) return {};
    if (!it->is_boolean()) return invalid(std::string("\"") + key + "\" must be true or false");
    out = it->get<bool>();
    return {};
  };
  auto count = [&](const char* key, std::optional<std::int64_t>& out) -> Result<void> {
    auto it = parsed->find(key);
    if (it == parsed->end() || it->is_null()) return {};
    auto number = int64Of(*it);
    if (!number) return invalid(std::string("\"") + key + "\" must be a whole number");
    out = *number;
    return {};
  };
  // Every lambda in the braced list runs while the list is built, left to right, so all fields are
  // decoded first and the first failure in list order is reported: with theme 5 and anime_mode
  // "yes", the theme error is returned.
  for (auto step : {text_("theme", change.theme), text_("language", change.language),
                    text_("drive", change.drive), flag("anime_mode", change.animeMode),
                    flag("iran_mode", change.iranMode),
                    count("connections_per_download", change.connectionsPerDownload)}) {
    if (!step) return std::unexpected(step.error());
  }
  // Language and drive are checked only after the type checks, since these checks need the decoded
  // strings.
  if (change.language && *change.language != "en" && *change.language != "fa") {
    return invalid("unknown language \"" + *change.language + "\"");
  }
  if (change.drive) {
    if (auto checked = checkDrive(*change.drive, drives); !checked) {
      return std::unexpected(checked.error());
    }
  }
  return change;
}

}  // namespace

std::string settingsAnswer(app::AppContext& app, std::string_view request,
                           const std::vector<std::string>& drives) {
  auto change = decodeSettingsRequest(request, drives);
  if (!change) return errorAnswer(app, change.error());
  // The whole change is applied in one store-lock section, so a reader never sees it half applied.
  app.store().with([&](store::StoreState& state) { store::applySettings(state.config, *change); });
  store::saveConfig(app.store(), app.writers().config);
  return toJSON(Json{{"status", "ok"}});
}

}  // namespace lumaro::bridge
