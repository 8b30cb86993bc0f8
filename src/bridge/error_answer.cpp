/*
 * Turns an Error into the JSON object the page receives: its message, the name of its code, and a
 * reason worded in the configured page language.
 */
#include "bridge/answers.h"

namespace lumaro::bridge {

std::string pageLanguage(app::AppContext& app) {
  return app.store().with([](const store::StoreState& state) { return state.config.language; });
}

Json errorFields(app::AppContext& app, const Error& error) {
  return Json{{"error", error.message},
              {"code", errorCodeName(error.code)},
              {"reason", errorReason(error, pageLanguage(app))}};
}

std::string errorAnswer(app::AppContext& app, const Error& error) {
  return toJSON(errorFields(app, error));
}

}  // namespace lumaro::bridge
