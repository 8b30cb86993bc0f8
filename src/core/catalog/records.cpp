#include "core/catalog/records.h"

#include <algorithm>
#include <unordered_set>

namespace lumaro::catalog {

namespace {

// Lists are always written as arrays, never null, even when empty.
Json textList(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const auto& text : list)
    out.push_back(text);
  return out;
}

Json linkGroups(const DownloadGroups& groups) {
  Json out = Json::object();
  for (const auto& [group, links] : groups) {
    Json inner = Json::object();
    for (const auto& [label, url] : links)
      inner[label] = url;
    out[group] = std::move(inner);
  }
  return out;
}

}  // namespace

void to_json(Json& out, const Movie& movie) {
  out = Json::object();
  out["id"] = movie.ID;
  out["title"] = movie.Title;
  out["image"] = movie.Image;
  out["url"] = movie.URL;
  out["score"] = movie.Score;
  out["score_value"] = movie.ScoreValue;
  out["is_series"] = movie.IsSeries;
  out["genres"] = textList(movie.Genres);
}

void to_json(Json& out, const BrowseResult& result) {
  out = Json::object();
  Json movies = Json::array();
  for (const auto& movie : result.Movies)
    movies.push_back(Json(movie));
  out["movies"] = std::move(movies);
  out["page"] = result.Page;
  out["total_pages"] = result.TotalPages;
}

void to_json(Json& out, const Episode& episode) {
  out = Json::object();
  out["label"] = episode.Label;
  out["url"] = episode.URL;
  out["season"] = episode.Season;
}

void to_json(Json& out, const Detail& detail) {
  out = Json::object();
  out["id"] = detail.ID;
  out["title"] = detail.Title;
  out["image"] = detail.Image;
  out["description"] = detail.Description;
  out["has_subtitle"] = detail.HasSubtitle;
  out["has_dubbed"] = detail.HasDubbed;
  out["downloads"] = linkGroups(detail.Downloads);
  out["is_series"] = detail.IsSeries;
  Json episodes = Json::array();
  for (const auto& episode : detail.EpisodeLinks)
    episodes.push_back(Json(episode));
  out["episode_links"] = std::move(episodes);
  out["score"] = detail.Score;
  out["genre"] = detail.Genre;
  out["genres"] = textList(detail.Genres);
  out["page_url"] = detail.PageURL;
  out["duration"] = detail.Duration;
  out["release_date"] = detail.ReleaseDate;
  out["publish_date"] = detail.PublishDate;
  out["country"] = detail.Country;
  out["actors"] = textList(detail.Actors);
  out["age_rating"] = detail.AgeRating;
  out["status"] = detail.Status;
  out["next_episode"] = detail.NextEpisode;
  out["network"] = detail.Network;
}

std::string toJSON(const Movie& movie) {
  return lumaro::toJSON(Json(movie));
}
std::string toJSON(const BrowseResult& result) {
  return lumaro::toJSON(Json(result));
}
std::string toJSON(const Detail& detail) {
  return lumaro::toJSON(Json(detail));
}

void sortEpisodesStable(std::vector<Episode>& episodes) {
  std::ranges::stable_sort(episodes, {}, &Episode::Season);
}

void dedupeEpisodes(std::vector<Episode>& episodes) {
  std::unordered_set<std::string> seen;
  std::erase_if(episodes, [&seen](const Episode& e) { return !seen.insert(e.URL).second; });
}

}  // namespace lumaro::catalog
