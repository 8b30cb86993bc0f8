/*
 * Serialises subtitle results for the page. An imported file becomes its data URI and name, with
 * an error key only when it has one. An extraction snapshot becomes its done flag, its track list
 * and a map from track number to VTT URI.
 */
#include "bridge/answers.h"

namespace lumaro::bridge {

std::string subtitleImportJSON(const subtitles::SubtitleImport& imported) {
  Json result = Json::object();
  result["dataUri"] = imported.dataUri;
  if (!imported.error.empty()) result["error"] = imported.error;
  result["name"] = imported.name;
  return toJSON(result);
}

std::string extractionSnapshotJSON(const subtitles::ExtractionSnapshot& snapshot) {
  Json tracks = Json::array();
  for (const subtitles::mkvSubTrack& track : snapshot.tracks) {
    tracks.push_back(Json{
        {"num", track.num}, {"name", track.name}, {"lang", track.lang}, {"codec", track.codec}});
  }
  Json vtt = Json::object();
  for (const auto& [number, uri] : snapshot.vttByNumber)
    vtt[number] = uri;
  Json answer = Json::object();
  answer["done"] = snapshot.done;
  answer["tracks"] = std::move(tracks);
  answer["vtt"] = std::move(vtt);
  return toJSON(answer);
}

}  // namespace lumaro::bridge
