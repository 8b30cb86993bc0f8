/*
 * Reads the Iran catalogue's listing and title pages into Movie cards and Detail records. A
 * category key becomes a listing address through iranBaseFor and iranBrowseAddress. browseIran and
 * searchIran fetch that page, and iranParseListDoc turns each ".content-thumb" card into a Movie
 * with iranExtractCard, taking the page count from highestPageNumber. detailIran fetches the page
 * given by iranDetailAddress, and iranReadDetail reads the title, cover, score, series flag,
 * links, genres and metadata; film links are then resolved with resolveUptvURL. Identifiers carry
 * an "iran__" prefix, which the address functions strip before building a path.
 */
#include "core/catalog/iran.h"

#include <re2/re2.h>

#include <map>

#include "core/catalog/listing_numbers.h"
#include "core/catalog/meta.h"
#include "core/catalog/text.h"
#include "core/catalog/uptv.h"
#include "core/catalog/url_text.h"
#include "core/net/fetch.h"
#include "core/net/url.h"

namespace lumaro::catalog {

namespace {

// Category key to its path under "/category/". The slugs are already percent-encoded and are
// sent exactly as written.
const std::map<std::string_view, std::string_view>& iranGenrePaths() {
  // Built once on first use. Keys not listed here fall through in iranBaseFor to the plain home
  // page.
  static const std::map<std::string_view, std::string_view> paths{
      {"anime", "anim"},
      {"animation", "animationsz"},
      {"horror", "genre-movies/horror"},
      {"india", "genre-movies/india"},
      {"history", "genre-movies/history"},
      {"takhayoli", "genre-movies/%d8%aa%d8%ae%db%8c%d9%84%db%8c"},
      {"war", "genre-movies/war"},
      {"family",
       "genre-movies/"
       "%d8%ae%d8%a7%d9%86%d9%88%d8%a7%d8%af%da%af%db%8c-%d9%81%db%8c%d9%84%d9%85-%d8%ae%d8%a7%d8%"
       "b1%d8%ac%db%8c-%d8%ac%d8%af%db%8c%d8%af"},
      {"musical", "genre-movies/%d9%85%d9%88%d8%b2%db%8c%da%a9%d8%a7%d9%84"},
  };
  return paths;
}

// Captures the first integer or decimal in the text, so "IMDb 7.4/10" gives "7.4"; any number
// placed before the score would be taken instead.
const RE2& ratingPattern() {
  static const RE2 pattern(R"((\d+(?:\.\d+)?))");
  return pattern;
}
// Group 1 is the digits after the word, with optional white space between; the fallback link
// reader builds its "Ep N" labels from them.
const RE2& episodeWordPattern() {
  static const RE2 pattern(R"(قسمت\s*(\d+))");
  return pattern;
}

// Looked for in a card's mobile name and in a title page's breadcrumb and title.
constexpr std::string_view kSeriesWord = "سریال";

// A cover address: "src", else "data-src" when "src" is missing or empty; inline "data:"
// pictures give none; a root-relative address is put behind the site's base.
std::string coverAddress(const html::Selection& img, std::string_view base) {
  // An empty selection gives an empty address rather than reading attributes.
  if (img.empty()) return {};
  std::string src = img.attr("src");
  if (src.empty()) src = img.attr("data-src");
  // Checked after the "data-src" fallback, so an inline picture in either attribute gives no
  // cover.
  if (src.starts_with("data:")) return {};
  // A root-relative address is joined to the base as text: "/img/a.jpg" becomes base +
  // "/img/a.jpg".
  if (src.starts_with('/')) return std::string(base) + src;
  return src;
}

std::string decodedOr(std::string_view text) {
  // When queryUnescape gives nothing, the text is kept as written.
  auto decoded = net::queryUnescape(text);
  return decoded ? *decoded : std::string(text);
}

// Splits on ',' and on U+060C; pieces are neither trimmed nor dropped when empty before
// uniqueStrings. For example, "A,B" gives "A" and "B".
std::vector<std::string> splitGenres(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ',') {
      pieces.push_back(std::move(current));
      current.clear();
      ++i;
    } else if (text.substr(i).starts_with("\u060C")) {
      pieces.push_back(std::move(current));
      current.clear();
      // U+060C takes two bytes in UTF-8, so both are skipped.
      i += 2;
    } else {
      current += text[i++];
    }
  }
  pieces.push_back(std::move(current));
  return uniqueStrings(pieces);
}

// Genre names from the first selector that gives any: links outside navigation, sidebars and
// footers, shorter than 25 characters and not a download label; at most 8.
std::vector<std::string> detailGenres(const html::Document& document) {
  for (const char* selector :
       {".post-content a[href*='/category/']", ".entry-content a[href*='/category/']",
        ".breadcrumb a[href*='/category/']"}) {
    std::vector<std::string> names;
    for (const auto& link : document.find(selector)) {
      if (!link.ancestorsMatching(
                   "nav, aside, footer, .menu, .sidebar, .main-sidebar-item-snackbar")
               .empty()) {
        continue;
      }
      std::string name(trimSpace(link.text()));
      // characterCount counts characters, not bytes, so Persian names are not cut short by their
      // multi-byte encoding.
      if (name.empty() || characterCount(name) >= 25 || contains(name, "دانلود")) continue;
      names.push_back(std::move(name));
    }
    names = uniqueStrings(names);
    // A selector whose links were all rejected moves on to the next one; the first selector with a
    // surviving name decides, and the later ones are never read.
    if (names.empty()) continue;
    if (names.size() > 8) names.resize(8);
    return uniqueStrings(names);
  }
  return {};
}

}  // namespace

std::string iranBaseFor(std::string_view iranBase, std::string_view category) {
  std::string base(iranBase);
  // For example, "__movies__" gives base + "/category/moviesz", and "horror" gives base +
  // "/category/genre-movies/horror".
  if (category == "__movies__") return base + "/category/moviesz";
  if (category == "__series__") return base + "/category/seriessz";
  const auto& paths = iranGenrePaths();
  if (auto it = paths.find(category); it != paths.end()) {
    return base + "/category/" + std::string(it->second);
  }
  // An empty or unknown key leaves the base unchanged, so it reads the home listing.
  return base;
}

std::string iranBrowseAddress(std::string_view iranBase, std::string_view category,
                              long long page) {
  std::string base = iranBaseFor(iranBase, category);
  // For example, "war" with page 3 gives base + "/category/genre-movies/war/page/3/". A page of 1,
  // 0 or below gets no page suffix.
  if (page > 1) return base + "/page/" + std::to_string(page) + "/";
  // Comparing with iranBase tells a home-page fall-through apart from a category address; only
  // category addresses get a trailing slash.
  return base == iranBase ? base : base + "/";
}

std::optional<Movie> iranExtractCard(const html::Selection& card, std::string_view category,
                                     std::string_view iranBase) {
  html::Selection link = card.find("a[href]").first();
  // A card without a link yields no movie and is skipped by iranParseListDoc.
  if (link.empty()) return std::nullopt;
  Movie movie;
  movie.URL = trimSpace(link.attr("href"));
  if (movie.URL.starts_with('/')) movie.URL = std::string(iranBase) + movie.URL;
  movie.Image = coverAddress(link.find("img").first(), iranBase);
  movie.Title = decodedOr(trimSpace(card.find("h2.small-13.thumb_name").first().text()));

  html::Selection icon = card.find("i.ficon-imdb").first();
  if (!icon.empty()) {
    std::string number;
    // ScoreValue is parsed from the captured text while Score keeps that text as written: "7.4"
    // gives 7.4 and "IMDB: 7.4".
    if (RE2::PartialMatch(icon.parent().text(), ratingPattern(), &number)) {
      movie.ScoreValue = scoreNumber(number);
      movie.Score = "IMDB: " + number;
    }
  }

  html::Selection mobileName = card.find("span.fa-name-mob").first();
  if (!mobileName.empty() && contains(mobileName.text(), kSeriesWord)) {
    movie.IsSeries = true;
  } else {
    // Used only when the mobile name does not mark a series: any category link whose text holds
    // one of these words makes the card a series.
    for (const auto& categoryLink : card.find("a[href*='/category/']")) {
      std::string text = categoryLink.text();
      bool hit = false;
      for (std::string_view word : {"سریال", "انیمه", "انیمیشن", "ترکی", "کره"}) {
        hit = hit || contains(text, word);
      }
      if (hit) {
        movie.IsSeries = true;
        break;
      }
    }
  }
  // These keys mark every card as a series, whatever the card itself shows.
  if (category == "anime" || category == "animation" || category == "__series__") {
    movie.IsSeries = true;
  }

  html::Selection description = card.find(".content-thumb-hasdesc-desc p").first();
  if (!description.empty()) movie.Genres = splitGenres(description.text());

  std::string slug = lastPathPiece(movie.URL);
  // For example, ".../contents/some-title.html" becomes the ID "iran__some-title", which
  // iranDetailAddress turns back into base + "/contents/some-title.html".
  if (slug.ends_with(".html")) slug.resize(slug.size() - 5);
  movie.ID = "iran__" + slug;
  return movie;
}

IranListing iranParseListDoc(const html::Document& document, std::string_view category,
                             std::string_view iranBase) {
  IranListing listing;
  for (const auto& card : document.find(".content-thumb")) {
    if (auto movie = iranExtractCard(card, category, iranBase)) {
      listing.movies.push_back(std::move(*movie));
    }
  }
  // The pagination is taken from "div.wp-pagenavi" or ".navigation", whichever is found first;
  // otherwise it comes from "/page/N" links.
  listing.totalPages =
      highestPageNumber(document, {"div.wp-pagenavi", ".navigation"}, "a.page-numbers");
  return listing;
}

SourcePage browseIran(Services& ctx, long long page, const std::string& category,
                      std::stop_token stop) {
  const std::string& iranBase = ctx.bases.iranBase;
  auto document = net::fetchDoc(ctx.http, iranBrowseAddress(iranBase, category, page), stop);
  // If the category address fails, the home page for the same page number is tried. It is still
  // parsed with the original category key, so the series forcing for that key still applies.
  if (!document) {
    ctx.log.logMsg("Iran browse: falling back to main (" + document.error().message + ")");
    std::string home =
        page > 1 ? iranBase + "/page/" + std::to_string(page) + "/" : std::string(iranBase);
    document = net::fetchDoc(ctx.http, home, stop);
    if (!document) {
      ctx.log.logMsg("Iran browse error: " + document.error().message);
      // Both reads failed: an empty page reported as page 1 of 1 and marked unreachable.
      return SourcePage{{}, page, 1, ListingFailure::unreachable};
    }
  }
  IranListing listing = iranParseListDoc(*document, category, iranBase);
  ctx.log.logMsg("Iran scraped " + std::to_string(listing.movies.size()) + " items (page " +
                 std::to_string(page) + "/" + std::to_string(listing.totalPages) + ")");
  return SourcePage{std::move(listing.movies), page, listing.totalPages};
}

SourcePage searchIran(Services& ctx, const std::string& query, const std::string& category,
                      std::stop_token stop) {
  const std::string& iranBase = ctx.bases.iranBase;
  // The search runs under the category's address, for example base + "/category/seriessz/?s=" +
  // escaped query; unknown keys search from the home page.
  std::string address = iranBaseFor(iranBase, category) + "/?s=" + net::queryEscape(query);
  auto document = net::fetchDoc(ctx.http, address, stop);
  if (!document) {
    ctx.log.logMsg("Iran search error: " + document.error().message);
    return SourcePage{{}, 1, 1, ListingFailure::unreachable};
  }
  IranListing listing = iranParseListDoc(*document, category, iranBase);
  ctx.log.logMsg("Iran search '" + query + "' -> " + std::to_string(listing.movies.size()) +
                 " results");
  // The paging read from the results is dropped: a search is always reported as page 1 of 1.
  return SourcePage{std::move(listing.movies), 1, 1};
}

std::string iranDetailAddress(std::string_view iranBase, std::string_view id) {
  // The prefix is 6 characters long. An ID without it is used whole as the slug.
  std::string_view slug = id.starts_with("iran__") ? id.substr(6) : id;
  return std::string(iranBase) + "/contents/" + std::string(slug) + ".html";
}

Detail iranReadDetail(const html::Document& document, const std::string& id,
                      std::string_view iranBase) {
  std::string slug = id.starts_with("iran__") ? id.substr(6) : id;
  std::string pageURL = iranDetailAddress(iranBase, id);

  Detail detail;
  detail.ID = id;
  detail.PageURL = pageURL;
  detail.Genre = "Iran+";

  // Title fallbacks in order: the h1's ".fa-title", then the whole first h1, then a title derived
  // from the slug.
  std::string title(trimSpace(document.find("h1 .fa-title").first().text()));
  if (title.empty()) title = trimSpace(document.find("h1").first().text());
  if (title.empty()) title = titleFromSlug(slug);
  detail.Title = decodedOr(title);

  html::Selection cover = document.find("img.wp-post-image, img.size-full").first();
  // With no featured image, the first image anywhere on the page is used.
  if (cover.empty()) cover = document.find("img").first();
  detail.Image = coverAddress(cover, iranBase);

  detail.Description =
      trimSpace(document.find("div.entry-content p, .post-content p").first().text());

  html::Selection icon = document.find("i.ficon-imdb").first();
  if (!icon.empty()) {
    // A bold span after the icon is taken as written; otherwise the first number in the icon's
    // parent text is used.
    html::Selection bold = icon.followingSiblingsMatching("span.font-weight-bold");
    if (!bold.empty()) {
      detail.Score = "IMDB: " + std::string(trimSpace(bold.first().text()));
    } else {
      std::string number;
      if (RE2::PartialMatch(icon.parent().text(), ratingPattern(), &number)) {
        detail.Score = "IMDB: " + number;
      }
    }
  }

  // Any one hint makes a series: download items with a strong heading, or the word in the
  // breadcrumb or in the already decoded title.
  detail.IsSeries =
      !document.find(".post-content-download-item strong").empty() ||
      contains(document.find(".breadcrumb, .yoast-breadcrumbs").first().text(), kSeriesWord) ||
      contains(detail.Title, kSeriesWord);

  // Links without an address are no downloads; they are passed over.
  LinkMap links;
  if (!detail.IsSeries) {
    // emplace keeps the first address for each quality label; later buttons with the same label
    // are ignored.
    for (const auto& link : document.find("a.btn-download")) {
      std::string address = absURL(link.attr("href"), iranBase);
      if (address.empty()) continue;
      links.emplace(qualityOf(link.text(), ""), address);
    }
  } else {
    for (const auto& item : document.find(".post-content-download-item")) {
      html::Selection strong = item.find("strong").first();
      if (strong.empty()) continue;
      std::string name(trimSpace(strong.text()));
      // The season is parsed once per item, and every link of the item shares it.
      long long season = parseSeason(item.text(), "");
      for (const auto& link : item.find("a.btn-download")) {
        std::string address = absURL(link.attr("href"), iranBase);
        if (address.empty()) continue;
        detail.EpisodeLinks.push_back(
            Episode{"Ep " + name + " " + qualityOf(link.text(), ""), address, season});
      }
    }
  }

  // Used only when neither button form gave anything: any link whose address contains ".mkv" or
  // ".mp4" counts.
  if (links.empty() && detail.EpisodeLinks.empty()) {
    for (const auto& link : document.find("a[href]")) {
      std::string href(trimSpace(link.attr("href")));
      if (!contains(href, ".mkv") && !contains(href, ".mp4")) continue;
      std::string address = absURL(href, iranBase);
      if (address.empty()) continue;
      // The text is lowercased before both the quality and the episode number are read from it.
      std::string text = asciiLower(trimSpace(link.text()));
      std::string quality = qualityOf(text, "");
      if (detail.IsSeries) {
        std::string number;
        if (RE2::PartialMatch(text, episodeWordPattern(), &number)) {
          detail.EpisodeLinks.push_back(
              Episode{"Ep " + number + " " + quality, address, parseSeason(text, address)});
        } else {
          detail.EpisodeLinks.push_back(Episode{"?? " + quality, address, 1});
        }
      } else {
        links.emplace(quality, address);
      }
    }
  }
  // Both series paths go through dedupeEpisodes before the episode list is returned.
  dedupeEpisodes(detail.EpisodeLinks);

  detail.Genres = detailGenres(document);
  // Downloads are filled only for films with links: all of them go under "dubbed", and "subtitle"
  // is an empty map.
  if (!detail.IsSeries && !links.empty()) {
    detail.Downloads["dubbed"] = std::move(links);
    detail.Downloads["subtitle"] = {};
  }
  extractMeta(document, detail);
  return detail;
}

Result<Detail> detailIran(Services& ctx, const std::string& id, std::stop_token stop) {
  auto fetched = net::fetchDoc(ctx.http, iranDetailAddress(ctx.bases.iranBase, id), stop);
  // Only a fetch error is returned; every parsing shortfall leaves a field empty instead.
  if (!fetched) return std::unexpected(fetched.error());
  Detail detail = iranReadDetail(*fetched, id, ctx.bases.iranBase);
  // Film links are short links as a rule: each is turned into its file's address.
  auto dubbed = detail.Downloads.find("dubbed");
  // Only a film's "dubbed" map is resolved, in place and one link at a time, under the same stop
  // token.
  if (!detail.IsSeries && dubbed != detail.Downloads.end()) {
    for (auto& [label, address] : dubbed->second)
      address = resolveUptvURL(ctx, address, stop);
  }
  return detail;
}

}  // namespace lumaro::catalog
