#include <optional>

#include "bridge/answers.h"
#include "core/base/version.h"
#include "core/store/settings.h"

namespace lumaro::bridge {

std::string initAnswer(app::AppContext& app, const std::vector<std::string>& drives) {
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

Result<store::SettingsChange> decodeSettingsRequest(std::string_view text) {
  auto parsed = parseJSON(text);
  if (!parsed) return fail("request is not valid JSON");
  store::SettingsChange change;
  if (parsed->is_null()) return change;  // nothing to change
  if (!parsed->is_object()) return fail("request is not a JSON object");
  auto text_ = [&](const char* key, std::optional<std::string>& out) -> Result<void> {
    auto it = parsed->find(key);
    if (it == parsed->end() || it->is_null()) return {};
    if (!it->is_string()) return fail(std::string("\"") + key + "\" must be a string");
    out = it->get<std::string>();
    return {};
  };
  auto flag = [&](const char* key, std::optional<bool>& out) -> Result<void> {
    auto it = parsed->find(key);
    if (it == parsed->end() || it->is_null()) return {};
    if (!it->is_boolean()) return fail(std::string("\"") + key + "\" must be true or false");
    out = it->get<bool>();
    return {};
  };
  auto count = [&](const char* key, std::optional<std::int64_t>& out) -> Result<void> {
    auto it = parsed->find(key);
    if (it == parsed->end() || it->is_null()) return {};
    auto number = int64Of(*it);
    if (!number) return fail(std::string("\"") + key + "\" must be a whole number");
    out = *number;
    return {};
  };
  for (auto step : {text_("theme", change.theme), text_("language", change.language),
                    text_("drive", change.drive), flag("anime_mode", change.animeMode),
                    flag("iran_mode", change.iranMode),
                    count("connections_per_download", change.connectionsPerDownload)}) {
    if (!step) return std::unexpected(step.error());
  }
  return change;
}

}  // namespace

std::string settingsAnswer(app::AppContext& app, std::string_view request) {
  auto change = decodeSettingsRequest(request);
  if (!change) return toJSON(Json{{"error", change.error().message}});
  app.store().with([&](store::StoreState& state) { store::applySettings(state.config, *change); });
  store::saveConfig(app.store(), app.files().config());
  return toJSON(Json{{"status", "ok"}});
}

}  // namespace lumaro::bridge
