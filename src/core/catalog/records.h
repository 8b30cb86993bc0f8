#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumaro::catalog {

// One catalogue card.
struct Movie {
  std::string ID;  // numeric post id, "series__" + slug, "iran__..." or "anime__..."
  std::string Title;
  std::string Image;      // absolute cover address, or empty
  std::string URL;        // absolute address of the title's page
  std::string Score;      // display text, empty when none
  double ScoreValue = 0;  // 0 to 10, 0 when none
  bool IsSeries = false;
  std::vector<std::string> Genres;
};

// Why a listing gave no cards other than having none: the site's listing could not be read at
// all (no answer, or an error status), so an empty list says nothing about the catalogue.
enum class ListingFailure { unreachable };

// One page of cards.
struct BrowseResult {
  std::vector<Movie> Movies;
  long long Page = 1;
  long long TotalPages = 1;
  std::optional<ListingFailure> Failure;
};

// What one site's listing gives: its cards, the page served and the highest page it shows.
struct SourcePage {
  std::vector<Movie> movies;
  long long page = 1;
  long long totalPages = 1;
  std::optional<ListingFailure> failure;
};

// One episode file of a series.
struct Episode {
  std::string Label;
  std::string URL;
  long long Season = 1;
};

// Quality label to absolute address. A std::map so the labels serialise in byte order.
using LinkMap = std::map<std::string, std::string>;
// Group name ("dubbed", "subtitle") to its links, also in byte order.
using DownloadGroups = std::map<std::string, LinkMap>;

// Everything known about one title.
struct Detail {
  std::string ID;
  std::string Title;
  std::string Image;
  std::string Description;
  bool HasSubtitle = false;
  bool HasDubbed = false;
  DownloadGroups Downloads;
  bool IsSeries = false;
  std::vector<Episode> EpisodeLinks;
  std::string Score;
  std::string Genre;
  std::vector<std::string> Genres;
  std::string PageURL;
  std::string Duration;
  std::string ReleaseDate;
  std::string PublishDate;
  std::string Country;
  std::vector<std::string> Actors;
  std::string AgeRating;
  std::string Status;
  std::string NextEpisode;
  std::string Network;
};

// Stable sort by season, ascending: episodes of one season keep the order the site listed them.
void sortEpisodesStable(std::vector<Episode>& episodes);

// Drops every episode whose address equals that of an earlier one, keeping the order.
void dedupeEpisodes(std::vector<Episode>& episodes);

}  // namespace lumaro::catalog
