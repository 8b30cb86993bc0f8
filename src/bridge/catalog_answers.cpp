/*
 * Turns catalog results into the JSON text the page reads, and answers the browse, search and
 * detail calls. A builder for each catalog type writes fixed keys and always-present lists, and
 * catalogJSON serializes the result. detailAnswer tries the detail cache before reading the site.
 * On a fresh read it starts a task that gives the title's cover to finished downloads. Failures
 * come back as "{}" and are logged.
 */
#include "bridge/answers.h"
#include "core/covers/cover_backfill.h"

namespace lumaro::bridge {

namespace {

// Lists are always written as arrays, never null, even when empty.
Json textList(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const auto& text : list)
    out.push_back(text);
  return out;
}

Json linkGroups(const catalog::DownloadGroups& groups) {
  Json out = Json::object();
  // Groups become an object of objects in which a group name maps each label to its URL; if a
  // label repeats within a group, the last URL wins.
  for (const auto& [group, links] : groups) {
    Json inner = Json::object();
    for (const auto& [label, url] : links)
      inner[label] = url;
    out[group] = std::move(inner);
  }
  return out;
}

Json movieJSON(const catalog::Movie& movie) {
  Json out = Json::object();
  out["id"] = movie.ID;
  out["title"] = movie.Title;
  out["image"] = movie.Image;
  out["url"] = movie.URL;
  out["score"] = movie.Score;
  out["score_value"] = movie.ScoreValue;
  out["is_series"] = movie.IsSeries;
  out["genres"] = textList(movie.Genres);
  return out;
}

Json browseResultJSON(const catalog::BrowseResult& result) {
  Json out = Json::object();
  Json movies = Json::array();
  for (const auto& movie : result.Movies)
    movies.push_back(movieJSON(movie));
  out["movies"] = std::move(movies);
  out["page"] = result.Page;
  out["total_pages"] = result.TotalPages;
  // Only a failed read carries the key, so the page can tell "nothing found" from "no site".
  if (result.Failure == catalog::ListingFailure::unreachable) out["error"] = "unreachable";
  return out;
}

Json episodeJSON(const catalog::Episode& episode) {
  Json out = Json::object();
  out["label"] = episode.Label;
  out["url"] = episode.URL;
  out["season"] = episode.Season;
  return out;
}

Json detailJSON(const catalog::Detail& detail) {
  Json out = Json::object();
  out["id"] = detail.ID;
  out["title"] = detail.Title;
  out["image"] = detail.Image;
  out["description"] = detail.Description;
  out["has_subtitle"] = detail.HasSubtitle;
  out["has_dubbed"] = detail.HasDubbed;
  out["downloads"] = linkGroups(detail.Downloads);
  out["is_series"] = detail.IsSeries;
  // Episodes keep the order of EpisodeLinks, and an empty list is written as [].
  Json episodes = Json::array();
  for (const auto& episode : detail.EpisodeLinks)
    episodes.push_back(episodeJSON(episode));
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
  return out;
}

}  // namespace

std::string catalogJSON(const catalog::Movie& movie) {
  return toJSON(movieJSON(movie));
}

std::string catalogJSON(const catalog::BrowseResult& result) {
  return toJSON(browseResultJSON(result));
}

std::string catalogJSON(const catalog::Detail& detail) {
  return toJSON(detailJSON(detail));
}

std::string browseAnswer(app::AppContext& app, long long page, const std::string& genre,
                         std::stop_token stop) {
  return catalogJSON(catalog::browseCatalog(app.catalogServices(), page, genre, stop));
}

std::string searchAnswer(app::AppContext& app, const std::string& query, const std::string& genre,
                         std::stop_token stop) {
  return catalogJSON(catalog::searchCatalog(app.catalogServices(), query, genre, stop));
}

std::string detailAnswer(app::AppContext& app, const std::string& id, std::stop_token stop,
                         const catalog::SiteReaders& readers) {
  // An empty id answers an empty object without touching the cache or the site.
  if (id.empty()) return "{}";
  // A cached detail is answered as it is, with no cover task, which runs only after a fresh read.
  if (auto cached = app.detailCache().get(id)) return catalogJSON(*cached);
  auto entry = catalog::readAndStoreDetail(app.catalogServices(), id, stop, readers);
  if (!entry) {
    // The reason goes only to the log; the page receives "{}" just as it does for an empty id.
    app.logMsg("Detail error: " + entry.error().message);
    return "{}";
  }
  // A title read afresh lends its cover to finished downloads that still have none.
  covers::Services& covers = app.coverServices();
  app.tasks().spawn(
      [&covers, id, detail = *entry](std::stop_token) {
        covers::backfillCovers(covers, id, detail->Title, detail->Image);
      },
      "cover");
  // The answer is returned without waiting for the cover task.
  return catalogJSON(**entry);
}

}  // namespace lumaro::bridge
