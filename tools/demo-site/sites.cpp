#include "sites.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "catalogue.h"
#include "cover_png.h"
#include "test-site/test_site.h"

namespace lumaro::demo {

namespace {

using test::SiteReply;
using test::SiteRequest;
using test::TestSite;

constexpr int kF2MPerPage = 5;
constexpr int kIranPerPage = 6;
const char* const kPlaceholderGif = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";

std::string escapeHTML(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One decoded value of the raw query ("+" as space, "%XX" as a byte), or nothing.
std::optional<std::string> queryValue(const std::string& query, const std::string& key) {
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
    pos = end + 1;
  }
  return std::nullopt;
}

std::string lowerASCII(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool matchesSearch(const DemoTitle& t, const std::string& query) {
  std::string q = lowerASCII(query);
  if (q.empty()) return true;
  return lowerASCII(t.title).find(q) != std::string::npos ||
         t.persianTitle.find(query) != std::string::npos;
}

std::string persianDigits(const std::string& text) {
  static const char* const digits[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
  std::string out;
  for (char c : text)
    out += std::isdigit(static_cast<unsigned char>(c)) ? digits[c - '0'] : std::string(1, c);
  return out;
}

std::string scoreText(double value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string pageStart(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"fa\" dir=\"rtl\">\n<head><meta charset=\"utf-8\"><title>" +
         escapeHTML(title) + "</title></head>\n";
}

// "/movies/page/3/" -> ("/movies/", 3); a listing path without a page part is page 1.
std::pair<std::string, int> splitPage(const std::string& path) {
  auto at = path.find("/page/");
  if (at == std::string::npos) return {path, 1};
  int page = std::atoi(path.c_str() + at + 6);
  return {path.substr(0, at + 1), page < 1 ? 1 : page};
}

template <typename T>
std::vector<T> slice(const std::vector<T>& all, int page, int perPage) {
  std::vector<T> out;
  for (int i = (page - 1) * perPage; i < page * perPage && i < static_cast<int>(all.size()); ++i)
    out.push_back(all[static_cast<std::size_t>(i)]);
  return out;
}

int pageCount(std::size_t items, int perPage) {
  return std::max(1, static_cast<int>((items + static_cast<std::size_t>(perPage) - 1) /
                                      static_cast<std::size_t>(perPage)));
}

// Lines of Persian metadata as the catalogue sites write them under a title.
std::string metaBlock(const DemoTitle& t) {
  std::string html = "<ul class=\"entry-info\">\n";
  html +=
      "  <li><span>مدت زمان</span>: " + persianDigits(std::to_string(t.minutes)) + " دقیقه</li>\n";
  html += "  <li>انتشار : " + std::to_string(t.year) + "-0" + std::to_string(t.id % 9 + 1) + "-1" +
          std::to_string(t.id % 10) + "</li>\n";
  html += "  <li>رده‌سنی: " + std::string(t.id % 3 == 0 ? "PG-13" : "PG") + "</li>\n";
  if (t.series) html += "  <li>وضعیت: در حال پخش</li>\n";
  html += "  <li>کشور سازنده: <a href=\"/country/c" + std::to_string(t.id % 5) + "/\">" +
          t.country + "</a></li>\n</ul>\n<div class=\"cast\">";
  for (std::size_t i = 0; i < t.cast.size(); ++i)
    html += "<a href=\"/actors/a" + std::to_string(t.id) + std::to_string(i) + "/\">" + t.cast[i] +
            "</a>";
  return html + "</div>\n";
}

SiteReply notFound() {
  SiteReply r = SiteReply::withStatus(404, "<html><body><h1>404</h1></body></html>");
  r.contentType = "text/html; charset=utf-8";
  return r;
}

void serveCovers(TestSite& site) {
  site.routePrefix("/wp-content/uploads/", [](const SiteRequest& r) {
    std::string name = r.path.substr(std::string("/wp-content/uploads/").size());
    if (!name.ends_with(".png") || name.find('/') != std::string::npos) return notFound();
    SiteReply reply = SiteReply::text(coverPNG(name.substr(0, name.size() - 4)), "image/png");
    reply.header("Cache-Control", "max-age=86400");
    return reply;
  });
}

std::vector<DemoTitle> titlesWhere(bool (*keep)(const DemoTitle&)) {
  std::vector<DemoTitle> out;
  for (const auto& t : demoTitles())
    if (keep(t)) out.push_back(t);
  return out;
}

const DemoTitle* titleBySlug(const std::string& slug) {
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

struct DemoSites::State {
  DemoMedia media;
  SiteOptions options;
  // Addresses the pages link to, kept apart from the sites so a page being answered while the
  // sites shut down never reads a site that is already gone.
  std::string cdnBase, cdnHostPort, animeFilesBase;
  TestSite f2m, iran, anime, animeFiles, cdn;

  std::string cdnFile(const std::string& path) const { return cdnBase + "/files/" + path; }

  // ---- F2M ---------------------------------------------------------------------------------

  std::string f2mCard(const DemoTitle& t) const {
    std::string link =
        t.series ? "/series/" + t.slug + "/" : "/" + std::to_string(t.id) + "/" + t.slug + "/";
    std::string html = "  <article class=\"entry post-" + std::to_string(t.id) + "\">\n";
    html += "    <div class=\"entry-poster\"><img src=\"" + std::string(kPlaceholderGif) +
            "\" data-splide-lazy=\"/wp-content/uploads/" + t.slug + ".png\" alt=\"\"></div>\n";
    html += "    <a class=\"stretched-link\" href=\"" + link + "\"><h2 class=\"entry-title\">" +
            escapeHTML(t.title) + " (" + std::to_string(t.year) + ")</h2></a>\n";
    html += "    <div class=\"entry-meta\"><span>IMDb</span> <strong>" + scoreText(t.imdb) +
            "/10</strong></div>\n    <div class=\"entry-ganers\">";
    for (const auto& g : t.genres)
      html += "<a href=\"/genres/" + g + "/\">" + persianGenre(g) + "</a> ";
    return html + "</div>\n  </article>\n";
  }

  SiteReply f2mListing(const std::string& listing, int page,
                       const std::optional<std::string>& search) const {
    std::vector<DemoTitle> titles;
    for (const auto& t : demoTitles()) {
      bool in = listing == "/movies/"   ? !t.series
                : listing == "/series/" ? t.series
                : listing == "/"
                    ? true
                    : std::find(t.genres.begin(), t.genres.end(),
                                listing.substr(8, listing.size() - 9)) != t.genres.end();
      if (in && (!search || matchesSearch(t, *search))) titles.push_back(t);
    }
    int total = pageCount(titles.size(), kF2MPerPage);
    if (page > total) return notFound();
    std::string html = pageStart("فیلم و سریال") + "<body>\n<main class=\"archive\">\n";
    for (const auto& t : slice(titles, page, kF2MPerPage))
      html += f2mCard(t);
    html += "</main>\n<nav class=\"pagination\">\n";
    std::string base = listing;
    for (int p = 1; p <= total && !search; ++p) {
      if (p == page) {
        html += "  <span class=\"page-numbers current\">" + std::to_string(p) + "</span>\n";
      } else {
        std::string href = p == 1 ? base : base + "page/" + std::to_string(p) + "/";
        html += "  <a class=\"page-numbers\" href=\"" + href + "\">" + std::to_string(p) + "</a>\n";
      }
    }
    if (!search && page < total)
      html += "  <a class=\"next page-numbers\" href=\"" + base + "page/" +
              std::to_string(page + 1) + "/\">&raquo;</a>\n";
    return SiteReply::html(html + "</nav>\n</body>\n</html>\n");
  }

  std::string f2mHeader(const DemoTitle& t) const {
    std::string html =
        pageStart(t.title) + "<body>\n<div class=\"breadcrumbs\"><a href=\"/\">خانه</a></div>\n";
    html += "<article class=\"single\">\n  <h1 class=\"entry-title\">" + escapeHTML(t.title) +
            " (" + std::to_string(t.year) + ")</h1>\n";
    html += "  <div class=\"entry-poster\"><img src=\"" + std::string(kPlaceholderGif) +
            "\" data-splide-lazy=\"/wp-content/uploads/" + t.slug + ".png\"></div>\n";
    html += "  <div class=\"entry-excerpt\"><p>" + t.persianSynopsis + " " +
            escapeHTML(t.synopsis) + "</p></div>\n  <div class=\"entry-ganers\">";
    for (const auto& g : t.genres)
      html += "<a href=\"/genres/" + g + "/\">" + persianGenre(g) + "</a>";
    html += "</div>\n  <div class=\"imdb\"><strong class=\"fw-500 fsz-20\">" + scoreText(t.imdb) +
            "</strong><span>/10</span></div>\n";
    return html + metaBlock(t);
  }

  SiteReply f2mFilm(const DemoTitle& t) const {
    std::string name = dottedName(t);
    std::string html = f2mHeader(t);
    html += "  <div class=\"download-list dubbled\">\n";
    html += "    <a href=\"" + cdnFile("f2m/" + name + ".1080p.Dubbed.mkv") +
            "\">دانلود دوبله فارسی با کیفیت 1080</a>\n";
    html += "    <a href=\"" + cdnFile("f2m/" + name + ".720p.Dubbed.mp4") +
            "\">دانلود دوبله فارسی با کیفیت 720</a>\n";
    html += "    <a href=\"" + cdnFile("f2m/" + name + ".480p.Dubbed.mp4") +
            "\">دانلود دوبله فارسی با کیفیت 480</a>\n";
    html += "    <a href=\"" + cdnFile("f2m/" + name + ".2160p.Dubbed.mkv") +
            "\">دانلود دوبله فارسی با کیفیت 2160 (حجم بالا)</a>\n";
    html += "  </div>\n  <div class=\"download-list hardsub\">\n";
    html += "    <a href=\"" + cdnFile("f2m/" + name + ".1080p.HardSub.mkv") +
            "\">زیرنویس فارسی چسبیده 1080</a>\n";
    html += "    <a href=\"" + cdnFile("f2m/" + name + ".720p.HardSub.mp4") +
            "\">زیرنویس فارسی چسبیده 720</a>\n";
    html += "  </div>\n</article>\n</body>\n</html>\n";
    return SiteReply::html(html);
  }

  SiteReply f2mSeries(const DemoTitle& t) const {
    std::string name = dottedName(t);
    std::string html = f2mHeader(t);
    html += "  <div class=\"download-list\">\n";
    for (int season = 1; season <= 2; ++season) {
      html += "    <h3>فصل " + persianDigits(std::to_string(season)) + "</h3>\n";
      for (int episode = 1; episode <= 3; ++episode) {
        char code[16];
        std::snprintf(code, sizeof code, "S%02dE%02d", season, episode);
        html += "    <a href=\"" + cdnFile("series/" + name + "." + code + ".1080p.Dubbed.mkv") +
                "\">قسمت " + std::to_string(episode) + " دوبله 1080</a>\n";
        html += "    <a href=\"" + cdnFile("series/" + name + "." + code + ".720p.Farsi.Sub.mp4") +
                "\">قسمت " + std::to_string(episode) + " زیرنویس 720</a>\n";
      }
    }
    html += "  </div>\n</article>\n</body>\n</html>\n";
    return SiteReply::html(html);
  }

  SiteReply f2mRoute(const SiteRequest& r) const {
    auto search = queryValue(r.query, "s");
    auto [listing, page] = splitPage(r.path);
    if (listing == "/movies/" || listing == "/series/" ||
        (listing.starts_with("/genres/") && listing.size() > 9 && listing.back() == '/'))
      return f2mListing(listing, page, search);
    if (r.path == "/" && search) return f2mListing("/", 1, search);
    if (r.path.starts_with("/series/")) {
      std::string slug = r.path.substr(8);
      if (auto slash = slug.find('/'); slash != std::string::npos) slug.resize(slash);
      const DemoTitle* t = titleBySlug(slug);
      return t && t->series ? f2mSeries(*t) : notFound();
    }
    int id = std::atoi(r.path.c_str() + 1);
    const DemoTitle* t = titleById(id);
    return t && !t->series ? f2mFilm(*t) : notFound();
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
    for (auto [part, genre] : paths)
      if (category.find(part) != std::string::npos) return genre;
    return "";
  }

  std::string iranCard(const DemoTitle& t) const {
    std::string html = "  <div class=\"content-thumb\">\n";
    html += "    <a href=\"/contents/" + t.slug + ".html\"><img src=\"/wp-content/uploads/iran-" +
            t.slug + ".png\" alt=\"\"></a>\n";
    html += "    <h2 class=\"small-13 thumb_name\">" + t.persianTitle + "</h2>\n";
    html += "    <span class=\"rate\"><i class=\"ficon-imdb\"></i> " + scoreText(t.imdb) +
            " / 10</span>\n";
    html += std::string("    <span class=\"fa-name-mob\">") + (t.series ? "سریال" : "فیلم") +
            "</span>\n";
    html += "    <div class=\"content-thumb-hasdesc-desc\"><p>";
    for (std::size_t i = 0; i < t.genres.size(); ++i)
      html += (i ? "، " : "") + persianGenre(t.genres[i]);
    return html + "</p></div>\n  </div>\n";
  }

  SiteReply iranListing(const std::string& listing, int page,
                        const std::optional<std::string>& search) const {
    std::string genre = listing.starts_with("/category/") ? iranGenreOf(listing) : "";
    std::vector<DemoTitle> titles;
    for (const auto& t : demoTitles()) {
      bool in = listing.find("moviesz") != std::string::npos    ? !t.series
                : listing.find("seriessz") != std::string::npos ? t.series
                : !genre.empty()
                    ? std::find(t.genres.begin(), t.genres.end(), genre) != t.genres.end()
                    : !listing.starts_with("/category/");
      if (in && (!search || matchesSearch(t, *search))) titles.push_back(t);
    }
    int total = pageCount(titles.size(), kIranPerPage);
    if (page > total) return notFound();
    std::string html = pageStart("آپ تی وی") +
                       "<body>\n<nav class=\"menu\"><a href=\"/category/moviesz/\">فیلم</a> <a "
                       "href=\"/category/seriessz/\">سریال</a></nav>\n<div class=\"posts\">\n";
    for (const auto& t : slice(titles, page, kIranPerPage))
      html += iranCard(t);
    html += "</div>\n<div class=\"wp-pagenavi\">\n";
    std::string base = listing == "/" ? "/" : listing;
    for (int p = 1; p <= total && !search; ++p)
      html += "  <a class=\"page-numbers\" href=\"" +
              (p == 1 ? base : base + "page/" + std::to_string(p) + "/") + "\">" +
              std::to_string(p) + "</a>\n";
    return SiteReply::html(html + "</div>\n</body>\n</html>\n");
  }

  std::string shortLink(int content, int quality) const {
    return "http://" + cdnHostPort + "/d/" + std::to_string(content) + "/" +
           std::to_string(quality);
  }

  SiteReply iranTitle(const DemoTitle& t) const {
    std::string html = pageStart(t.persianTitle) + "<body>\n";
    html += "<div class=\"breadcrumb\"><a href=\"/\">خانه</a> » <a href=\"/category/" +
            std::string(t.series ? "seriessz" : "moviesz") + "/\">" +
            (t.series ? "سریال خارجی" : "فیلم خارجی") + "</a></div>\n";
    html += "<h1><span class=\"fa-title\">" + t.persianTitle + " (" + escapeHTML(t.title) +
            ")</span></h1>\n";
    html += "<img class=\"wp-post-image\" src=\"/wp-content/uploads/iran-" + t.slug + ".png\">\n";
    html += "<div class=\"post-content\">\n  <div class=\"entry-content\"><p>" + t.persianSynopsis +
            "</p></div>\n  <div class=\"tags\">";
    for (const auto& g : t.genres)
      html += "<a href=\"/category/genre-movies/" + g + "/\">" + persianGenre(g) + "</a> ";
    html +=
        "</div>\n  <div class=\"imdb\"><i class=\"ficon-imdb\"></i><span "
        "class=\"font-weight-bold\">" +
        scoreText(t.imdb) + "</span><span>/10</span></div>\n";
    html += metaBlock(t);
    if (!t.series) {
      for (int q : {1080, 720, 480})
        html += "  <a class=\"btn-download\" href=\"" + shortLink(t.id, q) + "\">دانلود کیفیت " +
                std::to_string(q) + "</a>\n";
    } else {
      for (int season = 1; season <= 2; ++season)
        for (int episode = 1; episode <= 3; ++episode) {
          char code[16];
          std::snprintf(code, sizeof code, "S%02dE%02d", season, episode);
          int content = t.id * 100 + season * 10 + episode;
          html += "  <div class=\"post-content-download-item\"><strong>قسمت " +
                  std::to_string(episode) + "</strong> <span>فصل " + std::to_string(season) +
                  " - " + code + "</span>\n";
          for (int q : {1080, 720})
            html += "    <a class=\"btn-download\" href=\"" + shortLink(content, q) + "\">کیفیت " +
                    std::to_string(q) + "</a>\n";
          html += "  </div>\n";
        }
    }
    return SiteReply::html(html + "</div>\n</body>\n</html>\n");
  }

  SiteReply iranRoute(const SiteRequest& r) const {
    auto search = queryValue(r.query, "s");
    if (r.path.starts_with("/contents/") && r.path.ends_with(".html")) {
      std::string slug = r.path.substr(10, r.path.size() - 15);
      const DemoTitle* t = titleBySlug(slug);
      return t ? iranTitle(*t) : notFound();
    }
    auto [listing, page] = splitPage(r.path);
    if (!listing.ends_with("/")) listing += "/";
    if (listing == "/" || listing.starts_with("/category/"))
      return iranListing(listing, page, search);
    return notFound();
  }

  // The attachment API: the files of one content number, as the UpTV download links name it.
  SiteReply attachments(const SiteRequest& r) const {
    int content = std::atoi(queryValue(r.query, "Id").value_or("0").c_str());
    const DemoTitle* t = titleById(content >= 10000 ? content / 100 : content);
    if (!t) return SiteReply::text(R"({"Status":0,"Result":null})", "application/json");
    std::string stem = "iran/" + dottedName(*t);
    if (content >= 10000) {
      char code[16];
      std::snprintf(code, sizeof code, ".S%02dE%02d", content / 10 % 10, content % 10);
      stem += code;
    }
    std::string files;
    const std::pair<int, const char*> kinds[] = {
        {1080, ".1080p.mkv"}, {720, ".720p.mp4"}, {480, ".480p.mp4"}};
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

  std::string animeCard(const DemoTitle& t) const {
    std::string kind = t.series ? "Typea-series" : "Typea-movie";
    std::string html = "  <article class=\"post " + kind + "\">\n";
    html += "    <a href=\"/anime/" + t.slug +
            "/\"><img class=\"postimgf\" src=\"/wp-content/uploads/anime-" + t.slug +
            ".png\" alt=\"" + escapeHTML(t.title) + "\"></a>\n";
    html += "    <h2 class=\"entry-title\">" + escapeHTML(t.title) + "</h2>\n";
    html += "    <div class=\"sjmrate\">" + scoreText(t.imdb) + "</div>\n  </article>\n";
    return html;
  }

  SiteReply animeListing(int page, const std::optional<std::string>& search) const {
    std::vector<DemoTitle> titles;
    for (const auto& t : titlesWhere(isAnime))
      if (!search || matchesSearch(t, *search)) titles.push_back(t);
    if (page > 1) return notFound();
    std::string html = pageStart("انیمکس") + "<body class=\"archive\">\n<div class=\"posts\">\n";
    for (const auto& t : titles)
      html += animeCard(t);
    return SiteReply::html(html +
                           "</div>\n<ul class=\"pagination\"><li><a "
                           "href=\"/anime/\">1</a></li></ul>\n</body>\n</html>\n");
  }

  SiteReply animeTitle(const DemoTitle& t) const {
    std::string kind = t.series ? "Typea-series" : "Typea-movie";
    std::string html = pageStart(t.title) + "<body class=\"single " + kind +
                       "\">\n<article class=\"" + kind + "\">\n";
    html += "  <h1 class=\"entry-title\">" + escapeHTML(t.title) + "</h1>\n";
    html += "  <img class=\"postimgf\" src=\"/wp-content/uploads/anime-" + t.slug +
            ".png\" alt=\"" + escapeHTML(t.title) + "\">\n";
    html += "  <div class=\"mt-4 contenctpost\">" + t.persianSynopsis + " " +
            escapeHTML(t.synopsis) + "</div>\n";
    html += "  <div class=\"sjmrate\">" + scoreText(t.imdb) + "</div>\n  <div class=\"genres\">";
    for (const auto& g : t.genres)
      html += "<a href=\"/genrea/" + g + "/\">" + persianGenre(g) + "</a> ";
    html += "</div>\n" + metaBlock(t);
    const std::string& host = animeFilesBase;
    for (const char* quality : {"1080", "720"})
      html += "  <a href=\"" + host + "/?dir=anime/" + t.slug + "/" + quality +
              "\">دانلود با کیفیت " + quality + "p</a>\n";
    return SiteReply::html(html + "</article>\n</body>\n</html>\n");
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
      return t && t->anime ? animeTitle(*t) : notFound();
    }
    return notFound();
  }

  // A directory listing of the file host: "anime/<slug>/<quality>".
  SiteReply animeDirectory(const SiteRequest& r) const {
    std::string dir = queryValue(r.query, "dir").value_or("");
    std::string slug = dir.starts_with("anime/") ? dir.substr(6, dir.find('/', 6) - 6) : "";
    std::string quality = dir.substr(dir.rfind('/') + 1);
    const DemoTitle* t = titleBySlug(slug);
    if (!t || !t->anime || (quality != "1080" && quality != "720")) return notFound();
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Index of /" +
                       dir + "/</title></head>\n<body><h1>Index of /" + escapeHTML(dir) +
                       "/</h1>\n<table>\n<tr><td><a href=\"?dir=anime/" + slug +
                       "\">..</a></td></tr>\n";
    std::vector<std::string> files;
    if (t->series) {
      for (int e = 1; e <= 4; ++e) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", e);
        files.push_back(t->title + " - " + number + " [" + quality + "p].mkv");
      }
    } else {
      files.push_back(t->title + " [" + quality + "p].mkv");
    }
    for (const auto& f : files)
      html += "<tr><td><a href=\"" + escapeHTML(f) + "\">" + escapeHTML(f) +
              "</a></td><td>1.1M</td></tr>\n";
    return SiteReply::html(html + "</table>\n</body>\n</html>\n");
  }

  // ---- Media, short links, update ------------------------------------------------------------

  SiteReply mediaFile(const std::string& name) const {
    std::string lower = lowerASCII(name);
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
    if (r.path == "/app") {
      return SiteReply::html(
          pageStart("Lumaro") +
          "<body>\n<h1>Lumaro</h1>\n<p>Latest release: "
          "<span class=\"app-version badge\">v" +
          options.latestVersion +
          "</span></p>\n<p>Film manager and downloader for the desktop.</p>\n</body>\n</html>\n");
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
  s.cdnBase = s.cdn.baseURL();
  s.cdnHostPort = "127.0.0.1:" + std::to_string(s.cdn.port());
  s.animeFilesBase = s.animeFiles.baseURL();
  for (TestSite* site : {&s.f2m, &s.iran, &s.anime})
    serveCovers(*site);
  s.f2m.routePrefix("/", [&s](const SiteRequest& r) { return s.f2mRoute(r); });
  s.iran.routePrefix("/", [&s](const SiteRequest& r) { return s.iranRoute(r); });
  s.anime.routePrefix("/", [&s](const SiteRequest& r) { return s.animeRoute(r); });
  s.animeFiles.routePrefix("/", [&s](const SiteRequest& r) {
    if (r.path == "/") return s.animeDirectory(r);
    return s.mediaFile(r.path.substr(r.path.rfind('/') + 1));
  });
  s.cdn.routePrefix("/", [&s](const SiteRequest& r) { return s.cdnRoute(r); });
}

DemoSites::~DemoSites() = default;

std::vector<std::pair<std::string, std::string>> DemoSites::environment() const {
  const State& s = *state_;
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
