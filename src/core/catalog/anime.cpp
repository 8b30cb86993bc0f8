/*
 * Scrapes the anime site into catalogue entries. Listing pages, for browsing and search, go
 * through animeParseListDoc, which makes a Movie of each article with animeExtractMovie and reads
 * the page count. A detail page goes through animeReadDetail, which gathers the page's facts and
 * then reads each linked file-host directory listing through the reader it is given, turning the
 * listed .mkv files into quality links for a movie or episodes for a series. detailAnime and
 * readListing add fetching and logging from Services.
 */
#include "core/catalog/anime.h"

#include <re2/re2.h>

#include "core/catalog/listing_numbers.h"
#include "core/catalog/meta.h"
#include "core/catalog/text.h"
#include "core/catalog/url_text.h"
#include "core/net/fetch.h"
#include "core/net/url.h"

namespace lumaro::catalog {

namespace {

// A detail heading equal to this counts as no title, so the poster's alt text is tried instead.
constexpr std::string_view kSiteName = "انیمکس";
// An article or page whose class contains this is a movie; any other is a series.
constexpr std::string_view kMovieClass = "Typea-movie";

// The first number with a decimal point: "IMDB 7.8/10" gives "7.8", while a whole "8" gives no
// score.
const RE2& decimalRatingPattern() {
  static const RE2 pattern(R"((\d+\.\d+))");
  return pattern;
}
// Only double-quoted hrefs of ".mkv" files.
const RE2& listingFilePattern() {
  static const RE2 pattern(R"re((?i)href="([^"]*\.mkv)")re");
  return pattern;
}
// Tried first: two or three digits between " - " and a dot, as "Show - 05.mkv" gives "05".
const RE2& dashedEpisodePattern() {
  static const RE2 pattern(R"(\s-\s(\d{2,3})\.)");
  return pattern;
}
// Then "E" or "Ep", in either case, before the digits: "Show EP012.mkv" gives "012".
const RE2& markedEpisodePattern() {
  static const RE2 pattern(R"((?i)[Ee]p?(\d{2,3}))");
  return pattern;
}
// Last, the first two or three digits anywhere, so "Show 1080p 07.mkv" gives "108", not "07".
const RE2& anyEpisodePattern() {
  static const RE2 pattern(R"((\d{2,3}))");
  return pattern;
}

std::string imageSource(const html::Selection& img) {
  std::string src = img.attr("src");
  if (src.empty()) src = img.attr("data-src");
  return src;
}

// One listing page read and parsed; a failed read is logged under `errorLabel`.
std::optional<AnimeListing> readListing(Services& ctx, const std::string& address,
                                        std::stop_token stop, std::string_view errorLabel) {
  // The stop token reaches the fetch; a failure is logged as the label followed by the error's
  // message.
  auto document = net::fetchDoc(ctx.http, address, std::move(stop));
  if (!document) {
    ctx.log.logMsg(std::string(errorLabel) + document.error().message);
    return std::nullopt;
  }
  return animeParseListDoc(*document, ctx.bases.animeBase);
}

html::Selection detailCover(const html::Document& document) {
  html::Selection cover =
      document
          .find(
              "img.postimgf, div.entry-poster img, div.post-thumbnail img, "
              "figure.wp-block-image img, img.wp-post-image, img.attachment-post-thumbnail, "
              "img.size-full, img.attachment-pos-thumbnail")
          .first();
  if (!cover.empty()) return cover;
  // A picture wide enough to be a poster; widths with a unit are passed over.
  for (const auto& img : document.find("img")) {
    auto width = wholeNumber(img.attr("width"));
    if (width && *width >= 201) return img;
  }
  return {};
}

std::vector<std::string> detailGenres(const html::Document& document) {
  // Selectors are tried in turn and the first yielding any name wins; links inside navigation,
  // sidebars, footers and the named blocks are passed over, as are names of 30 or more characters.
  for (const char* selector :
       {"article a[href*='/genrea/']", ".post-header a[href*='/genrea/']",
        ".singleinfo a[href*='/genrea/']", ".entry-content a[href*='/genrea/']"}) {
    std::vector<std::string> names;
    for (const auto& link : document.find(selector)) {
      if (!link.ancestorsMatching("nav, aside, footer, .menu, .sidebar, .conte1, .foot-bg2")
               .empty()) {
        continue;
      }
      std::string name(trimSpace(link.text()));
      if (name.empty() || characterCount(name) >= 30) continue;
      names.push_back(std::move(name));
    }
    names = uniqueStrings(names);
    if (names.empty()) continue;
    if (names.size() > 8) names.resize(8);
    return uniqueStrings(names);
  }
  return {};
}

// The file name of a file address: its last path segment, decoded ("" when it does not decode).
std::string fileNameOf(std::string_view address) {
  address = address.substr(0, address.find('?'));
  return net::queryUnescape(lastPathPiece(address)).value_or("");
}

// A bare file name resolved in the listed directory and written back escaped.
std::optional<std::string> resolveInDirectory(const std::string& origin,
                                              const std::string& directory,
                                              std::string_view reference) {
  // Only a bare relative name resolves here; an address with a scheme, or a lone query or
  // fragment, gives nothing.
  if (net::hasScheme(reference) || reference.starts_with('?') || reference.starts_with('#')) {
    return std::nullopt;
  }
  std::string_view rest;
  auto cut = reference.find_first_of("?#");
  // The query or fragment is split off and appended unchanged afterwards, so only the name is
  // decoded and escaped again.
  if (cut != std::string_view::npos) {
    rest = reference.substr(cut);
    reference = reference.substr(0, cut);
  }
  for (char c : reference) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  // Decoding first makes directory and name one decoded path, whose "." and ".." parts are folded
  // before pathEscape writes it back.
  auto name = net::pathUnescape(reference);
  if (!name) return std::nullopt;
  std::string path = net::removeDotSegments(directory + *name);
  return origin + net::pathEscape(path) + std::string(rest);
}

}  // namespace

std::optional<Movie> animeExtractMovie(const html::Selection& article, std::string_view animeBase) {
  Movie movie;
  movie.IsSeries = !contains(article.attr("class"), kMovieClass);

  html::Selection cover;
  for (const char* selector :
       {"img.postimgf", "img.attachment-pos-thumbnail", "img.wp-post-image", "img"}) {
    cover = article.find(selector).first();
    if (!cover.empty()) break;
  }
  if (!cover.empty()) {
    std::string src = imageSource(cover);
    // A root-relative picture gets the site base in front; an inline "data:" picture leaves Image
    // empty.
    if (src.starts_with('/')) {
      movie.Image = std::string(animeBase) + src;
    } else if (!src.starts_with("data:")) {
      movie.Image = src;
    }
  }

  // The first heading found is used even when its text trims to nothing; then the cover's alt text
  // stands in.
  for (const char* selector : {".singletitle", "h2.entry-title", "h2", "h3"}) {
    html::Selection heading = article.find(selector).first();
    if (heading.empty()) continue;
    movie.Title = trimSpace(heading.text());
    break;
  }
  if (movie.Title.empty() && !cover.empty()) movie.Title = trimSpace(cover.attr("alt"));

  // The article's first link is its page; "/anime/x/" becomes the base plus "/anime/x/", while an
  // address starting with "http" is kept.
  movie.URL = article.find("a[href]").first().attr("href");
  if (!movie.URL.empty() && !movie.URL.starts_with("http")) {
    movie.URL = std::string(animeBase) + movie.URL;
  }

  html::Selection rating = article.find(".sjmrate").first();
  if (!rating.empty()) {
    std::string number;
    if (RE2::PartialMatch(rating.text(), decimalRatingPattern(), &number)) {
      movie.ScoreValue = scoreNumber(number);
      movie.Score = "IMDB: " + number;
    }
  }

  std::string slug = movie.URL.empty() ? std::string() : lastPathPiece(movie.URL);
  // An article without link or title is no entry; the ID is "anime__" plus the address's last path
  // piece, a prefix animeDetailAddress strips again.
  if (slug.empty() || movie.Title.empty()) return std::nullopt;
  movie.ID = "anime__" + slug;
  return movie;
}

AnimeListing animeParseListDoc(const html::Document& document, std::string_view animeBase) {
  AnimeListing listing;
  for (const auto& article : document.find("article")) {
    if (auto movie = animeExtractMovie(article, animeBase)) {
      listing.movies.push_back(std::move(*movie));
    }
  }
  listing.totalPages = highestPageNumber(document, {"ul.pagination", "nav.pagination"}, "a");
  return listing;
}

SourcePage browseAnime(Services& ctx, long long page, std::stop_token stop) {
  const std::string& base = ctx.bases.animeBase;
  std::string address =
      page > 1 ? base + "/anime/page/" + std::to_string(page) + "/" : base + "/anime/";
  auto listing = readListing(ctx, address, std::move(stop), "Anime browse error: ");
  if (!listing) return SourcePage{{}, page, 1, ListingFailure::unreachable};
  ctx.log.logMsg("Anime scraped " + std::to_string(listing->movies.size()) + " items (page " +
                 std::to_string(page) + "/" + std::to_string(listing->totalPages) + ")");
  return SourcePage{std::move(listing->movies), page, listing->totalPages};
}

SourcePage searchAnime(Services& ctx, const std::string& query, std::stop_token stop) {
  std::string address = ctx.bases.animeBase + "/?s=" + net::queryEscape(query);
  auto listing = readListing(ctx, address, std::move(stop), "Anime search error: ");
  if (!listing) return SourcePage{{}, 1, 1, ListingFailure::unreachable};
  ctx.log.logMsg("Anime search '" + query + "' -> " + std::to_string(listing->movies.size()) +
                 " results");
  return SourcePage{std::move(listing->movies), 1, 1};
}

std::optional<std::vector<std::string>> animeListingFiles(std::string_view listingURL,
                                                          std::string_view listingText) {
  auto listing = net::splitURL(listingURL);
  if (!listing) return std::nullopt;
  std::string directoryPath =
      net::queryUnescape(net::queryValue(listing->rawQuery, "dir")).value_or("");
  if (directoryPath.starts_with('/')) directoryPath.erase(0, 1);
  const std::string& origin = listing->origin;
  // The directory address must itself be a valid address; its path is read decoded.
  auto directoryURL = net::splitURL(origin + "/" + directoryPath + "/");
  if (!directoryURL) return std::nullopt;
  auto directory = net::pathUnescape(directoryURL->path);
  if (!directory) return std::nullopt;

  std::vector<std::string> files;
  re2::StringPiece input(listingText.data(), listingText.size());
  std::string reference;
  // FindAndConsume moves `input` past each match, so every .mkv href is taken once, in page order.
  while (RE2::FindAndConsume(&input, listingFilePattern(), &reference)) {
    // A full address is kept; a bare name resolves in the directory; any other path is read from
    // the origin's root, so "sub/a.mkv" becomes origin plus "/sub/a.mkv", not a file under the
    // directory.
    if (reference.starts_with("http://") || reference.starts_with("https://")) {
      files.push_back(reference);
    } else if (!contains(reference, "/")) {
      if (auto resolved = resolveInDirectory(origin, *directory, reference)) {
        files.push_back(std::move(*resolved));
      }
    } else {
      std::string_view path = reference;
      if (path.starts_with('/')) path.remove_prefix(1);
      files.push_back(origin + "/" + std::string(path));
    }
  }
  return files;
}

std::string animeEpisodeNumber(std::string_view fileName) {
  std::string number;
  for (const RE2* pattern :
       {&dashedEpisodePattern(), &markedEpisodePattern(), &anyEpisodePattern()}) {
    if (RE2::PartialMatch(fileName, *pattern, &number)) return number;
  }
  return "??";
}

std::string animeDetailAddress(std::string_view animeBase, std::string_view id) {
  std::string_view slug = id.starts_with("anime__") ? id.substr(7) : id;
  return std::string(animeBase) + "/anime/" + std::string(slug) + "/";
}

Detail animeReadDetail(const html::Document& document, const std::string& id,
                       std::string_view animeBase, std::string_view dirHost,
                       const ListingReader& readListing) {
  std::string slug = id.starts_with("anime__") ? id.substr(7) : id;

  Detail detail;
  detail.ID = id;
  detail.PageURL = animeDetailAddress(animeBase, id);
  detail.Genre = "Anime";

  std::string title(trimSpace(document.find("h1.entry-title").first().text()));
  // The title falls back from the heading, when empty or just the site name, to the poster's alt
  // text, and last to a title made from the slug.
  if (title.empty() || title == kSiteName) {
    html::Selection poster = document.find("img.postimgf").first();
    if (!poster.empty()) title = trimSpace(poster.attr("alt"));
  }
  if (title.empty()) title = titleFromSlug(slug);
  detail.Title = title;

  html::Selection cover = detailCover(document);
  if (!cover.empty()) {
    std::string src = imageSource(cover);
    if (!src.empty() && !src.starts_with("data:")) detail.Image = absURL(src, animeBase);
  }

  detail.Description = trimSpace(document.find(".mt-4.contenctpost").first().text());
  if (detail.Description.empty()) {
    detail.Description = trimSpace(document.find("div.entry-content p").first().text());
  }

  html::Selection rating = document.find(".sjmrate").first();
  if (!rating.empty()) {
    std::string number;
    if (RE2::PartialMatch(rating.text(), decimalRatingPattern(), &number)) {
      detail.Score = "IMDB: " + number;
    }
  }

  bool isMovie = contains(document.find("article").first().attr("class"), kMovieClass) ||
                 contains(document.find("body").first().attr("class"), kMovieClass);
  detail.IsSeries = !isMovie;
  detail.Genres = detailGenres(document);

  std::vector<DirRef> dirRefs;
  // A link is a directory listing when it contains the file host followed by "/?dir="; with no
  // host set, any "/?dir=" link counts.
  const std::string listingMark = std::string(dirHost) + "/?dir=";
  for (const auto& link : document.find("a[href]")) {
    std::string href(trimSpace(link.attr("href")));
    if (!contains(href, listingMark)) continue;
    std::string address = absURL(href, animeBase);
    if (address.empty()) continue;  // an inline "data:" link names no listing to read
    dirRefs.push_back(DirRef{qualityOf(link.text(), address), address});
  }

  LinkMap links;
  for (const auto& ref : dirRefs) {
    // A listing that cannot be read, or whose address does not parse, is skipped without a note
    // here.
    std::optional<std::string> listing = readListing(ref);
    if (!listing) continue;
    auto files = animeListingFiles(ref.href, *listing);
    if (!files) continue;
    for (auto& file : *files) {
      // A movie's files become links under their directory's quality; a series gets one episode
      // per file, as "Ep 05 1080p" for "Show - 05.mkv" listed under quality "1080p".
      if (isMovie) {
        links.emplace(ref.qual, std::move(file));
      } else {
        std::string number = animeEpisodeNumber(fileNameOf(file));
        detail.EpisodeLinks.push_back(Episode{"Ep " + number + " " + ref.qual, std::move(file), 1});
      }
    }
  }

  if (isMovie && links.empty()) {
    for (const auto& link : document.find("a[href]")) {
      std::string href(trimSpace(link.attr("href")));
      std::string lower = asciiLower(href);
      if (!contains(lower, ".mkv") && !contains(lower, ".mp4") && !contains(lower, ".avi")) {
        continue;
      }
      std::string address;
      if (href.starts_with("http")) {
        address = href;
      } else if (href.starts_with("//")) {
        address = "https:" + href;
      } else if (href.starts_with('/')) {
        address = std::string(animeBase) + href;
      } else if (!dirHost.empty() && contains(href, dirHost)) {
        address = "https://" + href;
      } else {
        continue;
      }
      links.emplace(qualityOf(link.text(), address), address);
    }
  }

  dedupeEpisodes(detail.EpisodeLinks);
  // Only a movie fills Downloads, all under "dubbed" with an empty "subtitle"; a series relies on
  // EpisodeLinks.
  if (isMovie) {
    detail.Downloads["dubbed"] = std::move(links);
    detail.Downloads["subtitle"] = {};
  }
  extractMeta(document, detail);
  return detail;
}

Result<Detail> detailAnime(Services& ctx, const std::string& id, std::stop_token stop) {
  auto fetched = net::fetchDoc(ctx.http, animeDetailAddress(ctx.bases.animeBase, id), stop);
  if (!fetched) return std::unexpected(fetched.error());
  // Every listing read shares the detail page's stop token; a failure is logged with the
  // directory's quality and that listing skipped.
  auto fetchListing = [&](const DirRef& ref) -> std::optional<std::string> {
    net::TextReply listing = net::fetchText(ctx.http, ref.href, stop);
    if (listing.error) {
      ctx.log.logMsg("CDN dir fetch failed (" + ref.qual + "): " + listing.error->message);
      return std::nullopt;
    }
    return std::move(listing.body);
  };
  return animeReadDetail(*fetched, id, ctx.bases.animeBase, ctx.bases.animeDirHost, fetchListing);
}

}  // namespace lumaro::catalog
