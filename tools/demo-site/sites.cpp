/*
 * Serves a demo film catalogue over five loopback TestSites, all drawing on the one demoTitles()
 * list. Three catalogue sites render HTML from embedded templates, a file host lists anime files,
 * and a CDN site serves media, short-link redirects, a JSON attachment API and an update page.
 * Helpers in the anonymous namespace parse query strings and paths, split listings into pages, and
 * build the Fields each template fills in. DemoSites::State holds the sites and the addresses
 * pages link to. Its const route methods only read that state once the constructor has set it up
 * and registered every route.
 */
#include "sites.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "catalogue.h"
#include "cover_png.h"
#include "embedded_templates.h"
#include "page_template.h"
#include "test-site/test_site.h"

namespace lumaro::demo {

namespace {

using test::SiteReply;
using test::SiteRequest;
using test::TestSite;

// Cards per listing page on the F2M site; the Iran site shows six, so the same catalogue splits
// into different pages on each.
constexpr int kF2MPerPage = 5;
constexpr int kIranPerPage = 6;

// One decoded value of the raw query ("+" as space, "%XX" as a byte), or nothing.
std::optional<std::string> queryValue(const std::string& query, const std::string& key) {
  // Walks the "&"-separated items and the first one whose key matches wins; an item with no "="
  // yields an empty value. For "s=the+dark%21&x=1" and key "s" the result is "the dark!". A "%"
  // not followed by two hex digits is kept as it is.
  std::size_t pos = 0;
  while (pos <= query.size()) {
    std::size_t end = query.find('&', pos);
    if (end == std::string::npos) end = query.size();
    std::string item = query.substr(pos, end - pos);
    auto eq = item.find('=');
    if (item.substr(0, eq) == key) {
      std::string raw = eq == std::string::npos ? "" : item.substr(eq + 1), value;
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '+') {
          value += ' ';
        } else if (raw[i] == '%' && i + 2 < raw.size() + 0 &&
                   std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
          value += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          value += raw[i];
        }
      }
      return value;
    }
    // Stepping past the "&" lets the loop end once pos passes the end, after the last item has
    // been checked.
    pos = end + 1;
  }
  return std::nullopt;
}

std::string lowerASCII(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An empty query matches every title. The English title is compared case-insensitively and the
// Persian one against the query as given, so "DUNE" finds a title "Dune: Part Two".
bool matchesSearch(const DemoTitle& t, const std::string& query) {
  std::string q = lowerASCII(query);
  if (q.empty()) return true;
  return lowerASCII(t.title).find(q) != std::string::npos ||
         t.persianTitle.find(query) != std::string::npos;
}

std::string persianDigits(const std::string& text) {
  static const char* const digits[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
  std::string out;
  // Each ASCII digit becomes the matching entry of digits and every other byte passes through, so
  // "120" becomes three Persian digits.
  for (char c : text)
    out += std::isdigit(static_cast<unsigned char>(c)) ? digits[c - '0'] : std::string(1, c);
  return out;
}

std::string scoreText(double value) {
  char text[16];
  // One decimal place, so 8 becomes "8.0"; the 16-byte buffer bounds the output.
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// "/movies/page/3/" -> ("/movies/", 3); a listing path without a page part is page 1.
std::pair<std::string, int> splitPage(const std::string& path) {
  auto at = path.find("/page/");
  if (at == std::string::npos) return {path, 1};
  // atoi reads the number after "/page/". A missing or non-numeric part gives 0, which, like any
  // negative page, is raised to 1. The listing keeps its trailing slash so page links can append
  // "page/N/".
  int page = std::atoi(path.c_str() + at + 6);
  return {path.substr(0, at + 1), page < 1 ? 1 : page};
}

template <typename T>
std::vector<T> slice(const std::vector<T>& all, int page, int perPage) {
  std::vector<T> out;
  // Page p covers indices (p-1)*perPage up to p*perPage-1, clipped to the list. Page 2 of 7 items
  // at 5 per page gives items 5 and 6; a page past the end gives an empty list.
  for (int i = (page - 1) * perPage; i < page * perPage && i < static_cast<int>(all.size()); ++i)
    out.push_back(all[static_cast<std::size_t>(i)]);
  return out;
}

int pageCount(std::size_t items, int perPage) {
  // Ceiling division with a floor of one, so an empty listing still has page 1: 11 items at 5 per
  // page give 3 pages, and 0 items give 1.
  return std::max(1, static_cast<int>((items + static_cast<std::size_t>(perPage) - 1) /
                                      static_cast<std::size_t>(perPage)));
}

std::optional<std::string_view> templateText(std::string_view name) {
  // Templates are named bare, but the embedded set is keyed with the suffix, so "not_found" reads
  // "not_found.html".
  return embeddedTemplate(std::string(name) + ".html");
}

// A page made from a template of templates/; a template that cannot be filled is a fault of
// this program, answered as such.
SiteReply htmlPage(std::string_view name, const Fields& fields) {
  // renderTemplate is handed templateText to look templates up by name. On failure the reply is
  // plain text naming the error, with status 500.
  auto html = renderTemplate(name, fields, templateText);
  if (html) return SiteReply::html(std::move(*html));
  SiteReply failed = SiteReply::text("template " + html.error());
  failed.status = 500;
  return failed;
}

SiteReply notFound() {
  SiteReply reply = htmlPage("not_found", {});
  // Only a page that rendered becomes a 404; a template failure keeps its 500.
  if (reply.status == 200) reply.status = 404;
  return reply;
}

std::vector<Fields> genreFields(const DemoTitle& t) {
  std::vector<Fields> genres;
  for (const auto& g : t.genres)
    genres.push_back(Fields().text("genre", g).text("label", persianGenre(g)));
  return genres;
}

// What every title page and card shows of a title; `pageTitle` names the page in the head.
Fields titleFields(const DemoTitle& t) {
  Fields f;
  f.text("id", std::to_string(t.id))
      .text("slug", t.slug)
      .text("title", t.title)
      .text("persianTitle", t.persianTitle)
      .text("year", std::to_string(t.year))
      .text("imdb", scoreText(t.imdb))
      .text("synopsis", t.synopsis)
      .text("persianSynopsis", t.persianSynopsis)
      .text("kind", t.series ? "Typea-series" : "Typea-movie")
      .flag("series", t.series)
      .list("genres", genreFields(t));
  return f;
}

// The lines of Persian metadata the catalogue sites write under a title (templates/meta.html).
void addMetaFields(Fields& f, const DemoTitle& t) {
  std::vector<Fields> cast;
  // actorId joins the title id and the cast index as text, so the fourth actor of title 12 is
  // "123".
  for (std::size_t i = 0; i < t.cast.size(); ++i)
    cast.push_back(Fields()
                       .text("actorId", std::to_string(t.id) + std::to_string(i))
                       .text("actor", t.cast[i]));
  f.text("minutes", persianDigits(std::to_string(t.minutes)))
      .text("released", std::to_string(t.year) + "-0" + std::to_string(t.id % 9 + 1) + "-1" +
                            std::to_string(t.id % 10))
      .text("rating", t.id % 3 == 0 ? "PG-13" : "PG")
      .flag("airing", t.series)
      .text("countryId", std::to_string(t.id % 5))
      .text("country", t.country)
      .list("cast", std::move(cast));
}

std::string episodeCode(int season, int episode) {
  char code[16];
  // Two-digit season and episode: (2, 3) gives "S02E03".
  std::snprintf(code, sizeof code, "S%02dE%02d", season, episode);
  return code;
}

std::vector<Fields> qualityFields(std::initializer_list<int> qualities) {
  std::vector<Fields> entries;
  // One entry per quality, in the order given.
  for (int q : qualities)
    entries.push_back(Fields().text("quality", std::to_string(q)));
  return entries;
}

void serveCovers(TestSite& site) {
  site.routePrefix("/wp-content/uploads/", [](const SiteRequest& r) {
    // name is whatever follows the prefix. Only a single-segment ".png" name is served, drawn by
    // coverPNG from the name without its extension.
    std::string name = r.path.substr(std::string("/wp-content/uploads/").size());
    if (!name.ends_with(".png") || name.find('/') != std::string::npos) return notFound();
    SiteReply reply = SiteReply::text(coverPNG(name.substr(0, name.size() - 4)), "image/png");
    // Covers may be cached for a day (86400 seconds).
    reply.header("Cache-Control", "max-age=86400");
    return reply;
  });
}

std::vector<DemoTitle> titlesWhere(bool (*keep)(const DemoTitle&)) {
  std::vector<DemoTitle> out;
  // Copies every catalogue title that keep accepts, in catalogue order.
  for (const auto& t : demoTitles())
    if (keep(t)) out.push_back(t);
  return out;
}

const DemoTitle* titleBySlug(const std::string& slug) {
  // A linear search that returns a pointer into demoTitles(), or null when no slug matches; the
  // first match wins.
  for (const auto& t : demoTitles())
    if (t.slug == slug) return &t;
  return nullptr;
}

const DemoTitle* titleById(int id) {
  for (const auto& t : demoTitles())
    if (t.id == id) return &t;
  return nullptr;
}

}  // namespace

// State lives behind a unique_ptr so its address stays fixed. The route lambdas capture it by
// reference and reach these methods through it.
struct DemoSites::State {
  DemoMedia media;
  SiteOptions options;
  // Addresses the pages link to, kept apart from the sites so a page being answered while the
  // sites shut down never reads a site that is already gone.
  std::string cdnBase, cdnHostPort, animeFilesBase;
  // Declared after the address strings, so the language destroys these sites before those strings.
  TestSite f2m, iran, anime, animeFiles, cdn;

  // Every media link points at the CDN site's "/files/" route, which mediaFile answers.
  std::string cdnFile(const std::string& path) const { return cdnBase + "/files/" + path; }

  // ---- F2M ---------------------------------------------------------------------------------

  SiteReply f2mListing(const std::string& listing, int page,
                       const std::optional<std::string>& search) const {
    std::vector<DemoTitle> titles;
    for (const auto& t : demoTitles()) {
      // "/" takes every title, "/movies/" films and "/series/" series. Any other listing is a
      // genre page whose key sits between "/genres/" and the final slash, so "/genres/drama/"
      // gives "drama".
      bool in = listing == "/movies/"   ? !t.series
                : listing == "/series/" ? t.series
                : listing == "/"
                    ? true
                    : std::find(t.genres.begin(), t.genres.end(),
                                listing.substr(8, listing.size() - 9)) != t.genres.end();
      if (in && (!search || matchesSearch(t, *search))) titles.push_back(t);
    }
    int total = pageCount(titles.size(), kF2MPerPage);
    // A page beyond the last is a 404; page 1 always renders, even when it is empty.
    if (page > total) return notFound();
    std::vector<Fields> cards;
    for (const auto& t : slice(titles, page, kF2MPerPage)) {
      // Series link as "/series/<slug>/" and films as "/<id>/<slug>/", the two shapes f2mRoute
      // tells apart.
      std::string link = "/";
      if (t.series)
        link += "series/";
      else
        link += std::to_string(t.id) + "/";
      link += t.slug + "/";
      cards.push_back(titleFields(t).text("link", link));
    }
    // A search answers one page without page links.
    std::vector<Fields> pages, next;
    for (int p = 1; p <= total && !search; ++p) {
      pages.push_back(
          Fields()
              .text("number", std::to_string(p))
              .text("href", p == 1 ? listing : listing + "page/" + std::to_string(p) + "/")
              .flag("current", p == page));
    }
    // next holds at most one entry, so the template shows a next link only when a later page
    // exists.
    if (!search && page < total)
      next.push_back(Fields().text("href", listing + "page/" + std::to_string(page + 1) + "/"));
    return htmlPage("f2m_listing", Fields()
                                       .text("pageTitle", "فیلم و سریال")
                                       .list("cards", std::move(cards))
                                       .list("pages", std::move(pages))
                                       .list("next", std::move(next)));
  }

  // A title page shows the card fields, the Persian metadata, file links on the CDN and a fixed
  // episode grid.
  SiteReply f2mTitle(const DemoTitle& t) const {
    Fields f = titleFields(t);
    addMetaFields(f, t);
    std::vector<Fields> seasons;
    // Every title page lists two seasons of three episodes each.
    for (int season = 1; season <= 2; ++season) {
      std::vector<Fields> episodes;
      for (int episode = 1; episode <= 3; ++episode)
        episodes.push_back(Fields()
                               .text("episode", std::to_string(episode))
                               .text("code", episodeCode(season, episode)));
      seasons.push_back(Fields()
                            .text("persianSeason", persianDigits(std::to_string(season)))
                            .list("episodes", std::move(episodes)));
    }
    f.text("pageTitle", t.title)
        .text("files", cdnBase + "/files")
        .text("fileName", dottedName(t))
        .list("seasons", std::move(seasons));
    return htmlPage("f2m_title", f);
  }

  SiteReply f2mRoute(const SiteRequest& r) const {
    // The search parameter "s" filters any listing; on "/" alone it searches the whole catalogue.
    auto search = queryValue(r.query, "s");
    auto [listing, page] = splitPage(r.path);
    // A genre listing needs a non-empty key and a trailing slash: "/genres/x/" (size 10) passes
    // and "/genres//" does not.
    if (listing == "/movies/" || listing == "/series/" ||
        (listing.starts_with("/genres/") && listing.size() > 9 && listing.back() == '/'))
      return f2mListing(listing, page, search);
    if (r.path == "/" && search) return f2mListing("/", 1, search);
    if (r.path.starts_with("/series/")) {
      // The slug runs up to the next slash after "/series/". Only a series is answered here; a
      // film's slug gives a 404.
      std::string slug = r.path.substr(8);
      if (auto slash = slug.find('/'); slash != std::string::npos) slug.resize(slash);
      const DemoTitle* t = titleBySlug(slug);
      return t && t->series ? f2mTitle(*t) : notFound();
    }
    // Any other path is read as "/<id>/..."; atoi stops at the first non-digit, and only a film,
    // not a series, is served by id.
    int id = std::atoi(r.path.c_str() + 1);
    const DemoTitle* t = titleById(id);
    return t && !t->series ? f2mTitle(*t) : notFound();
  }

  // ---- Iran (UpTV) --------------------------------------------------------------------------

  static std::string iranGenreOf(const std::string& category) {
    static const std::pair<const char*, const char*> paths[] = {
        {"animationsz", "animation"}, {"anim", "anime"},
        {"horror", "horror"},         {"war", "action"},
        {"india", "drama"},           {"history", "drama"},
        {"تخیلی", "fantasy"},         {"خانوادگی", "comedy"},
        {"موزیکال", "romance"},
    };
    // Checked in order, and the first substring found wins, so a category containing "animationsz"
    // maps to animation rather than anime.
    for (auto [part, genre] : paths)
      if (category.find(part) != std::string::npos) return genre;
    // An empty genre makes iranListing treat the category as unknown.
    return "";
  }

  SiteReply iranListing(const std::string& listing, int page,
                        const std::optional<std::string>& search) const {
    std::string genre = listing.starts_with("/category/") ? iranGenreOf(listing) : "";
    std::vector<DemoTitle> titles;
    for (const auto& t : demoTitles()) {
      // "moviesz" and "seriessz" anywhere in the listing pick films or series, and a known
      // category picks its genre. Otherwise only the front page "/" lists every title, and an
      // unknown category lists none.
      bool in = listing.find("moviesz") != std::string::npos    ? !t.series
                : listing.find("seriessz") != std::string::npos ? t.series
                : !genre.empty()
                    ? std::find(t.genres.begin(), t.genres.end(), genre) != t.genres.end()
                    : !listing.starts_with("/category/");
      if (in && (!search || matchesSearch(t, *search))) titles.push_back(t);
    }
    int total = pageCount(titles.size(), kIranPerPage);
    if (page > total) return notFound();
    std::vector<Fields> cards;
    for (const auto& t : slice(titles, page, kIranPerPage)) {
      std::string labels;
      for (std::size_t i = 0; i < t.genres.size(); ++i)
        labels += (i ? "، " : "") + persianGenre(t.genres[i]);
      cards.push_back(titleFields(t).text("genreLabels", labels));
    }
    std::vector<Fields> pages;
    for (int p = 1; p <= total && !search; ++p) {
      pages.push_back(
          Fields()
              .text("number", std::to_string(p))
              .text("href", p == 1 ? listing : listing + "page/" + std::to_string(p) + "/"));
    }
    return htmlPage("iran_listing", Fields()
                                        .text("pageTitle", "آپ تی وی")
                                        .list("cards", std::move(cards))
                                        .list("pages", std::move(pages)));
  }

  SiteReply iranTitle(const DemoTitle& t) const {
    Fields f = titleFields(t);
    addMetaFields(f, t);
    // Short links name a film by its number and an episode by number, season and episode.
    std::vector<Fields> episodes;
    for (int season = 1; season <= 2; ++season)
      for (int episode = 1; episode <= 3; ++episode)
        episodes.push_back(Fields()
                               .text("episode", std::to_string(episode))
                               .text("season", std::to_string(season))
                               .text("code", episodeCode(season, episode))
                               .text("content", std::to_string(t.id * 100 + season * 10 + episode))
                               .list("qualities", qualityFields({1080, 720})));
    f.text("pageTitle", t.persianTitle)
        .text("shortLinkHost", cdnHostPort)
        .list("qualities", qualityFields({1080, 720, 480}))
        .list("episodes", std::move(episodes));
    return htmlPage("iran_title", f);
  }

  SiteReply iranRoute(const SiteRequest& r) const {
    auto search = queryValue(r.query, "s");
    if (r.path.starts_with("/contents/") && r.path.ends_with(".html")) {
      // Strips "/contents/" (10 characters) and ".html" (5), so "/contents/dune.html" gives
      // "dune". Any title, film or series, is served here.
      std::string slug = r.path.substr(10, r.path.size() - 15);
      const DemoTitle* t = titleBySlug(slug);
      return t ? iranTitle(*t) : notFound();
    }
    auto [listing, page] = splitPage(r.path);
    // A trailing slash is added so "/category/x" and "/category/x/" name the same listing and page
    // links can append "page/N/".
    if (!listing.ends_with("/")) listing += "/";
    if (listing == "/" || listing.starts_with("/category/"))
      return iranListing(listing, page, search);
    return notFound();
  }

  // The attachment API: the files of one content number, as the UpTV download links name it.
  SiteReply attachments(const SiteRequest& r) const {
    // A missing or unreadable Id reads as 0. Numbers from 10000 up are episodes: 12323 gives title
    // 123, season 12323 / 10 % 10 = 2 and episode 3. Smaller numbers are taken as title ids.
    int content = std::atoi(queryValue(r.query, "Id").value_or("0").c_str());
    const DemoTitle* t = titleById(content >= 10000 ? content / 100 : content);
    // An unknown content answers Status 0 with a null Result instead of an HTTP error.
    if (!t) return SiteReply::text(R"({"Status":0,"Result":null})", "application/json");
    std::string stem = "iran/" + dottedName(*t);
    if (content >= 10000) stem += "." + episodeCode(content / 10 % 10, content % 10);
    std::string files;
    const std::pair<int, const char*> kinds[] = {
        {1080, ".1080p.mkv"}, {720, ".720p.mp4"}, {480, ".480p.mp4"}};
    // One comma-separated entry per quality, then the Persian subtitle file appended with its own
    // leading comma, after at least three entries.
    for (auto [quality, suffix] : kinds) {
      files += std::string(files.empty() ? "" : ",") + R"({"Path":")" + cdnFile(stem + suffix) +
               R"(","Type":)" + (quality == 720 ? "16" : "9") + R"(,"Quality":)" +
               std::to_string(quality) + "}";
    }
    files += R"(,{"Path":")" + cdnFile(stem + ".fa.srt") + R"(","Type":3,"Quality":0})";
    return SiteReply::text(R"({"Status":1,"Result":{"Attachments":[{"Files":[)" + files + "]}]}}",
                           "application/json");
  }

  // ---- Anime ---------------------------------------------------------------------------------

  static bool isAnime(const DemoTitle& t) { return t.anime; }

  // The anime listing has only page 1, unfiltered from "/anime/" or searched from "/".
  SiteReply animeListing(int page, const std::optional<std::string>& search) const {
    if (page > 1) return notFound();
    std::vector<Fields> cards;
    for (const auto& t : titlesWhere(isAnime))
      if (!search || matchesSearch(t, *search)) cards.push_back(titleFields(t));
    return htmlPage("anime_listing",
                    Fields().text("pageTitle", "انیمکس").list("cards", std::move(cards)));
  }

  SiteReply animeTitle(const DemoTitle& t) const {
    // Anime pages point their downloads at the file host, in two qualities.
    Fields f = titleFields(t);
    addMetaFields(f, t);
    f.text("pageTitle", t.title)
        .text("fileHost", animeFilesBase)
        .list("qualities", qualityFields({1080, 720}));
    return htmlPage("anime_title", f);
  }

  SiteReply animeRoute(const SiteRequest& r) const {
    auto search = queryValue(r.query, "s");
    if (r.path == "/" && search) return animeListing(1, search);
    auto [listing, page] = splitPage(r.path);
    if (listing == "/anime/") return animeListing(page, std::nullopt);
    if (r.path.starts_with("/anime/")) {
      std::string slug = r.path.substr(7);
      if (auto slash = slug.find('/'); slash != std::string::npos) slug.resize(slash);
      const DemoTitle* t = titleBySlug(slug);
      // Only a title marked anime is served under "/anime/"; any other slug gives a 404.
      return t && t->anime ? animeTitle(*t) : notFound();
    }
    return notFound();
  }

  // A directory listing of the file host: "anime/<slug>/<quality>".
  SiteReply animeDirectory(const SiteRequest& r) const {
    std::string dir = queryValue(r.query, "dir").value_or("");
    // slug is the segment after "anime/" and quality the last segment, so "anime/dune/1080" gives
    // "dune" and "1080". Without "anime/" the slug is empty and the lookup fails.
    std::string slug = dir.starts_with("anime/") ? dir.substr(6, dir.find('/', 6) - 6) : "";
    std::string quality = dir.substr(dir.rfind('/') + 1);
    const DemoTitle* t = titleBySlug(slug);
    // Only an anime title in quality 1080 or 720 is listed; anything else is a 404.
    if (!t || !t->anime || (quality != "1080" && quality != "720")) return notFound();
    std::vector<Fields> files;
    auto addFile = [&](std::string name) {
      files.push_back(Fields().text("file", std::move(name)));
    };
    // A series lists four numbered episodes such as "<title> - 01 [1080p].mkv"; a film lists one
    // file.
    if (t->series) {
      for (int e = 1; e <= 4; ++e) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", e);
        addFile(t->title + " - " + number + " [" + quality + "p].mkv");
      }
    } else {
      addFile(t->title + " [" + quality + "p].mkv");
    }
    return htmlPage("anime_directory",
                    Fields().text("dir", dir).text("slug", slug).list("files", std::move(files)));
  }

  // ---- Media, short links, update ------------------------------------------------------------

  SiteReply mediaFile(const std::string& name) const {
    std::string lower = lowerASCII(name);
    // A name containing "2160p", in any case, gets the large file whatever its extension. Other
    // names are served by extension, and anything else is a 404.
    bool large = lower.find("2160p") != std::string::npos;
    SiteReply reply;
    if (large) {
      reply = SiteReply::file(media.big, "video/x-matroska");
    } else if (lower.ends_with(".mkv")) {
      reply = SiteReply::file(media.mkv, "video/x-matroska");
    } else if (lower.ends_with(".mp4")) {
      reply = SiteReply::file(media.mp4, "video/mp4");
    } else {
      return notFound();
    }
    // A set rateLimit caps every file. Without it, only the large file is capped, by
    // largeFileRate, and 0 leaves the rest uncapped.
    reply.bytesPerSecond = options.rateLimit ? options.rateLimit
                           : large           ? options.largeFileRate
                                             : 0;
    return reply;
  }

  SiteReply cdnRoute(const SiteRequest& r) const {
    if (r.path.starts_with("/files/")) return mediaFile(r.path.substr(7));
    if (r.path.starts_with("/d/")) {
      // A short link that was not resolved still leads to a file.
      int content = std::atoi(r.path.c_str() + 3);
      auto slash = r.path.find('/', 3);
      std::string quality = slash == std::string::npos ? "720" : r.path.substr(slash + 1);
      const DemoTitle* t = titleById(content >= 10000 ? content / 100 : content);
      if (!t) return notFound();
      return SiteReply::redirectTo(cdnFile("iran/" + dottedName(*t) + "." + quality + "p.mp4"));
    }
    if (r.path == "/api/v4/Content/GetContentAttachments") return attachments(r);
    // The update page and the JSON version list both announce options.latestVersion.
    if (r.path == "/app") {
      return htmlPage("update",
                      Fields().text("pageTitle", "Lumaro").text("version", options.latestVersion));
    }
    if (r.path == "/api/content") {
      return SiteReply::text(
          R"({"apps":[{"id":"other","version":"9.9"},{"id":"lumaro","version":")" +
              options.latestVersion + "\"}]}",
          "application/json");
    }
    return notFound();
  }
};

DemoSites::DemoSites(DemoMedia media, SiteOptions options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.media = std::move(media);
  s.options = std::move(options);
  // The addresses are copied out of the sites once, here, so route handlers read the strings
  // rather than the sites.
  s.cdnBase = s.cdn.baseURL();
  s.cdnHostPort = "127.0.0.1:" + std::to_string(s.cdn.port());
  s.animeFilesBase = s.animeFiles.baseURL();
  // Covers are served on the three catalogue sites only.
  for (TestSite* site : {&s.f2m, &s.iran, &s.anime})
    serveCovers(*site);
  s.f2m.routePrefix("/", [&s](const SiteRequest& r) { return s.f2mRoute(r); });
  s.iran.routePrefix("/", [&s](const SiteRequest& r) { return s.iranRoute(r); });
  s.anime.routePrefix("/", [&s](const SiteRequest& r) { return s.animeRoute(r); });
  s.animeFiles.routePrefix("/", [&s](const SiteRequest& r) {
    // "/" on the file host is the directory listing; any other path is served as a media file
    // named by its last segment.
    if (r.path == "/") return s.animeDirectory(r);
    return s.mediaFile(r.path.substr(r.path.rfind('/') + 1));
  });
  s.cdn.routePrefix("/", [&s](const SiteRequest& r) { return s.cdnRoute(r); });
}

// Defined here, where State is complete, since the unique_ptr's deleter needs the full type.
DemoSites::~DemoSites() = default;

std::vector<std::pair<std::string, std::string>> DemoSites::environment() const {
  const State& s = *state_;
  // Read from the live sites. The CDN site stands in for the download host, the attachment API and
  // the update site at once.
  std::string cdnHost = "127.0.0.1:" + std::to_string(s.cdn.port());
  return {
      {"LUMARO_F2M_BASE", s.f2m.baseURL()},
      {"LUMARO_IRAN_BASE", s.iran.baseURL()},
      {"LUMARO_ANIME_BASE", s.anime.baseURL()},
      {"LUMARO_ANIME_DIR_HOST", s.animeFiles.baseURL()},
      {"LUMARO_UPTV_DOWNLOAD_HOST", cdnHost},
      {"LUMARO_ATTACHMENT_API_BASE", s.cdn.baseURL()},
      {"LUMARO_UPDATE_SITE_BASE", s.cdn.baseURL()},
  };
}

}  // namespace lumaro::demo
