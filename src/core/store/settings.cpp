#include "core/store/settings.h"

#include <optional>

#include "core/app/app_context.h"
#include "core/store/store_file.h"

namespace lumaro::store {

Config Config::defaults(const std::filesystem::path& home) {
  Config config;
  config.downloadDrive = home.empty() ? std::filesystem::current_path().string() : home.string();
  return config;
}

Json toFileJSON(const Config& config) {
  Json file = Json::object();
  file["theme"] = config.theme;
  file["language"] = config.language;
  file["download_drive"] = config.downloadDrive;
  file["anime_mode"] = config.animeMode;
  file["iran_mode"] = config.iranMode;
  return file;
}

void applyFileJSON(Config& config, const Json& file, const Config& defaults) {
  if (!file.is_object()) return;
  auto text = [&](const char* key, std::string& field) {
    auto it = file.find(key);
    if (it != file.end() && it->is_string()) field = it->get<std::string>();
  };
  auto flag = [&](const char* key, bool& field) {
    auto it = file.find(key);
    if (it != file.end() && it->is_boolean()) field = it->get<bool>();
  };
  text("theme", config.theme);
  text("language", config.language);
  text("download_drive", config.downloadDrive);
  flag("anime_mode", config.animeMode);
  flag("iran_mode", config.iranMode);
  if (config.theme.empty()) config.theme = defaults.theme;
  if (config.language.empty()) config.language = defaults.language;
  if (config.downloadDrive.empty()) config.downloadDrive = defaults.downloadDrive;
}

void loadConfig(app::AppContext& ctx) {
  const Config defaults = Config::defaults(ctx.home());
  Config config = defaults;
  if (auto file = readStoreJSON(ctx.configPath())) applyFileJSON(config, *file, defaults);
  ctx.store().with([&](app::StoreState& state) { state.config = std::move(config); });
}

void saveConfig(app::AppContext& ctx) {
  std::string text =
      ctx.store().with([](app::StoreState& state) { return toIndentedJSON(toFileJSON(state.config)); });
  // A failed write keeps the change in memory for this run; the old file stays whole.
  (void)writeFileAtomic(ctx.configPath(), text);
}

std::string bridgeInit(app::AppContext& ctx, std::vector<std::string> drives) {
  Config config = ctx.store().with([](app::StoreState& state) { return state.config; });
  Json answer = Json::object();
  answer["anime_mode"] = config.animeMode;
  answer["drive"] = config.downloadDrive;
  answer["drives"] = std::move(drives);
  answer["iran_mode"] = config.iranMode;
  answer["language"] = config.language;
  answer["theme"] = config.theme;
  answer["version"] = kProgramVersion;
  return toJSON(answer);
}

namespace {

struct SettingsRequest {
  std::optional<std::string> theme, language, drive;
  std::optional<bool> animeMode, iranMode;
};

Result<SettingsRequest> decodeSettingsRequest(std::string_view text) {
  auto parsed = parseJSON(text);
  if (!parsed) return fail("request is not valid JSON");
  SettingsRequest request;
  if (parsed->is_null()) return request;  // nothing to change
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
  for (auto step : {text_("theme", request.theme), text_("language", request.language),
                    text_("drive", request.drive), flag("anime_mode", request.animeMode),
                    flag("iran_mode", request.iranMode)}) {
    if (!step) return std::unexpected(step.error());
  }
  return request;
}

}  // namespace

std::string bridgeSettings(app::AppContext& ctx, std::string_view requestText) {
  auto request = decodeSettingsRequest(requestText);
  if (!request) return toJSON(Json{{"error", request.error().message}});
  ctx.store().with([&](app::StoreState& state) {
    Config& config = state.config;
    if (request->theme) config.theme = *request->theme;
    if (request->language && (*request->language == "en" || *request->language == "fa")) {
      config.language = *request->language;
    }
    if (request->drive) config.downloadDrive = *request->drive;
    if (request->animeMode) {
      config.animeMode = *request->animeMode;
      if (config.animeMode) config.iranMode = false;
    }
    if (request->iranMode) {
      config.iranMode = *request->iranMode;
      if (config.iranMode) config.animeMode = false;
    }
  });
  saveConfig(ctx);
  return toJSON(Json{{"status", "ok"}});
}

}  // namespace lumaro::store
