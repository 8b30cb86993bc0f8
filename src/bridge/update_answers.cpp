/*
 * Serialises an update-check result for the page; the error key appears only when the check set
 * one.
 */
#include "bridge/answers.h"

namespace lumaro::bridge {

std::string updateInfoJSON(const update::UpdateInfo& info) {
  Json out = Json::object();
  out["updateNeeded"] = info.UpdateNeeded;
  out["currentVersion"] = info.CurrentVersion;
  out["latestVersion"] = info.LatestVersion;
  out["url"] = info.URL;
  if (!info.Error.empty()) out["error"] = info.Error;
  return toJSON(out);
}

}  // namespace lumaro::bridge
