/*
 * Reads the default catalogue site: listing pages into movie cards, and title pages into a Detail
 * with download links, genres, a score and, for series, episode links. browseF2M and searchF2M
 * fetch one or more listing addresses, parse each through f2mReadListing and f2mExtractMovie,
 * merge the cards by identifier and keep the largest page count. detailF2M fetches the page
 * f2mDetailAddress names and passes it to f2mReadDetail, which takes quality-keyed links from the
 * dubbed and hard-subtitled download blocks and falls back to any page link naming a resolution.
 * Episode labels come from the file name at the end of each link.
 */
#include "core/catalog/f2m.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <unordered_set>

#include "core/catalog/listing_numbers.h"
#include "core/catalog/meta.h"
#include "core/catalog/patterns.h"
#include "core/catalog/text.h"
#include "core/net/fetch.h"
#include "core/net/url.h"

namespace lumaro::catalog {

namespace {

// Listings never show more pages than this; a larger number is a stray link, not paging.
constexpr long long kMaxListingPages = 500;

// Takes the lazy-load attribute first and falls back to src only when that attribute is empty or
// absent.
std::string pictureOf(const html::Selection& img) {
  std::string value = img.attr("data-splide-lazy");
  if (value.empty()) value = img.attr("src");
  return value;
}

// The score of a card: an IMDb number, a satisfaction text, or a bare percentage.
void readCardScore(const html::Selection& card, Movie& movie) {
  const Patterns& p = patterns();
  html::Selection imdb = card.find(".entry-meta strong").first();
  if (!imdb.empty()) {
    // Only the first number the pattern captures is kept; when decimalNumber rejects it, Score
    // still shows the number but ScoreValue is 0.
    if (auto number = firstGroup(p.firstNumber, imdb.text())) {
      movie.Score = "IMDB: " + *number;
      movie.ScoreValue = decimalNumber(*number).value_or(0);
      return;
    }
  }
  // A satisfaction text such as "85%" is shown unchanged and scaled to ten, so 85 / 10 gives
  // ScoreValue 8.5; when no number can be read, ScoreValue keeps its earlier value.
  html::Selection satisfaction = card.find(".feedback-satisfaction").first();
  if (!satisfaction.empty()) {
    std::string text(trimSpace(satisfaction.text()));
    if (!text.empty()) {
      movie.Score = text;
      std::string_view number = text;
      if (number.ends_with('%')) number.remove_suffix(1);
      if (auto value = decimalNumber(number)) movie.ScoreValue = *value / 10;
      return;
    }
  }
  // Last resort: the first element anywhere in the card whose whole trimmed text matches the
  // percentage pattern. Its last byte is dropped before the number is read and divided by ten.
  // When nothing matches, the score stays unset.
  for (html::Selection element : card.find("*")) {
    std::string text(trimSpace(element.text()));
    if (!RE2::FullMatch(text, p.percentage)) continue;
    movie.Score = text;
    movie.ScoreValue =
        decimalNumber(std::string_view(text).substr(0, text.size() - 1)).value_or(0) / 10;
    return;
  }
}

// Appends the cards not taken yet; the first occurrence of an identifier wins.
void mergeCards(std::vector<Movie>& merged, std::unordered_set<std::string>& taken,
                std::vector<Movie> cards) {
  for (Movie& card : cards) {
    // insert reports false for an identifier already taken, so a card seen in an earlier listing,
    // or earlier in this one, is skipped.
    if (taken.insert(card.ID).second) merged.push_back(std::move(card));
  }
}

// Download links found anywhere on a page without download blocks: 1080p, 720p and 480p only.
LinkMap fallbackLinks(const html::Document& document) {
  LinkMap links;
  std::string scratch;
  constexpr unsigned kEvery = kNumber1080 | kNumber720 | kNumber480;
  unsigned taken = 0;  // the qualities that have their link
  // The first link of each quality wins, so the walk ends once all three have one.
  document.find("a[href]").anyOf([&](const html::Element& a) {
    std::string_view href = a.attr("href");
    if (!href.starts_with("http")) return false;
    // Digits have no case, and a number never spans the text and the address.
    unsigned named = qualityNumbersIn(a.text(scratch)) | qualityNumbersIn(href);
    // When the text and address name several resolutions, the highest wins, so a link naming both
    // 1080 and 720 counts as 1080p only.
    unsigned quality = (named & kNumber1080)  ? kNumber1080
                       : (named & kNumber720) ? kNumber720
                       : (named & kNumber480) ? kNumber480
                                              : 0;
    // A link naming no wanted resolution, or one whose quality already has a link, is passed over.
    if (quality == 0 || (taken & quality) != 0) return false;
    taken |= quality;
    links.emplace(qualityLabel(quality), href);
    // Returning true stops anyOf, and that happens only once all three bits are set.
    return taken == kEvery;
  });
  return links;
}

// What an episode link's file name says. Every link of a series page passes here, so the name
// is read in one pass that stops only at the bytes a finding can begin or end with.
struct FileNameFacts {
  // Bit set of the quality numbers found, in the kNumber flags.
  unsigned qualityNumbers = 0;
  bool sub = false;                 // says "Sub"
  bool dubbed = false;              // says "Dubbed"
  std::optional<EpisodeCode> code;  // the leftmost
};

// The bytes a finding in a file name begins or ends with: "0" ends every quality number, "S"
// or "s" begins a code and "Sub", "D" begins "Dubbed". The loop passes over the others after
// one lookup.
constexpr std::array<bool, 256> kFileNameMarks = [] {
  // Value-initialised, so every byte other than the four marks stays false.
  std::array<bool, 256> marks{};
  for (unsigned char c : std::string_view("0SsD"))
    marks[c] = true;
  return marks;
}();

FileNameFacts readFileName(std::string_view fileName) {
  const char* bytes = fileName.data();
  const std::size_t size = fileName.size();
  // Kept in locals until the end, so the loop never reloads the name after a store.
  unsigned numbers = 0;
  bool sub = false;
  bool dubbed = false;
  std::optional<EpisodeCode> code;
  for (std::size_t at = 0; at < size; ++at) {
    const char c = bytes[at];
    if (!kFileNameMarks[static_cast<unsigned char>(c)]) continue;
    if (c == '0') {
      // Checked at each '0', so a number such as 1080 or 720 is recognised at its final byte.
      numbers |= qualityNumbersEndingAt(fileName, at);
    } else if ((c | 0x20) == 's') {
      if (c == 'S' && !sub) sub = occursAt(fileName, at, "Sub");
      // Once a code is found, later positions are not tried, which keeps the leftmost one.
      if (!code) code = episodeCodeAt(fileName, at);
    } else if (c == 'D' && !dubbed) {
      dubbed = occursAt(fileName, at, "Dubbed");
    }
  }
  return {numbers, sub, dubbed, code};
}

}  // namespace

// The empty key reads films then series, the two marker keys pick one listing, and any other value
// is used as a genre slug, e.g. "drama" gives "/genres/drama/".
std::vector<std::string> f2mBrowsePaths(const std::string& genre) {
  if (genre.empty()) return {"/movies/", "/series/"};
  if (genre == "__movies__") return {"/movies/"};
  if (genre == "__series__") return {"/series/"};
  return {"/genres/" + genre + "/"};
}

std::vector<std::string> f2mSearchPaths(const std::string& genre, const std::string& escapedQuery) {
  if (genre == "__movies__") return {"/movies/?s=" + escapedQuery};
  if (genre == "__series__") return {"/series/?s=" + escapedQuery};
  // Keys beginning with "__" other than the two markers search all three addresses, as the empty
  // key does.
  if (genre.empty() || genre.starts_with("__")) {
    return {"/movies/?s=" + escapedQuery, "/series/?s=" + escapedQuery, "/?s=" + escapedQuery};
  }
  return {"/genres/" + genre + "/?s=" + escapedQuery};
}

std::string listingPageAddress(std::string_view listing, long long page) {
  // One trailing slash is stripped so the suffix does not double it: "/movies/" with page 3
  // becomes "/movies/page/3/". The 40-byte buffer holds the fixed text plus any long long.
  if (listing.ends_with('/')) listing.remove_suffix(1);
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, "/page/%lld/", page);
  return std::string(listing) + suffix;
}

std::string f2mDetailAddress(std::string_view base, const std::string& id) {
  constexpr std::string_view kSeries = "series__";
  // "series__dark" becomes base + "/series/dark/"; any other identifier is used as the path
  // unchanged.
  if (id.starts_with(kSeries)) {
    return std::string(base) + "/series/" + id.substr(kSeries.size()) + "/";
  }
  return std::string(base) + "/" + id + "/";
}

std::optional<Movie> f2mExtractMovie(const html::Selection& card, std::string_view base) {
  const Patterns& p = patterns();
  Movie movie;
  movie.Image = absURL(pictureOf(card.find("img").first()), base);

  html::Selection link = card.find("a.stretched-link").first();
  std::string href(trimSpace(link.attr("href")));
  // A card without a stretched link, or with an empty href, yields no movie.
  if (link.empty() || href.empty()) return std::nullopt;
  movie.URL = absURL(href, base);

  // The series slug is tried first; an address matching neither pattern gives no identifier, so
  // the card is dropped.
  if (auto slug = firstGroup(p.seriesSlug, movie.URL)) {
    movie.ID = "series__" + *slug;
    movie.IsSeries = true;
  } else if (auto post = firstGroup(p.postId, movie.URL)) {
    movie.ID = *post;
  } else {
    return std::nullopt;
  }

  movie.Title = trimSpace(link.find("h2").first().text());
  // Without an h2 heading, the whole link text stands in, cut by cutToBytes to 80 bytes.
  if (movie.Title.empty()) movie.Title = cutToBytes(trimSpace(link.text()), 80);

  readCardScore(card, movie);
  movie.Genres = uniqueStrings([&] {
    std::vector<std::string> names;
    for (html::Selection a : card.find(".entry-ganers a"))
      names.push_back(a.text());
    return names;
  }());
  return movie;
}

ListingPage f2mReadListing(const html::Document& document, std::string_view base) {
  ListingPage listing;
  html::Selection cards = document.find("article.entry");
  // When no article carries the entry class, every article is read as a card.
  if (cards.empty()) cards = document.find("article");
  for (html::Selection card : cards) {
    if (auto movie = f2mExtractMovie(card, base)) listing.movies.push_back(std::move(*movie));
  }
  for (html::Selection pageLink : document.find("a.page-numbers")) {
    auto number = wholeNumber(trimSpace(pageLink.text()));
    // The largest page-link number up to the cap becomes totalPages; link text that is not a whole
    // number is skipped.
    if (number && *number <= kMaxListingPages && *number > listing.totalPages) {
      listing.totalPages = *number;
    }
  }
  return listing;
}

std::optional<ListingPage> f2mScrapeList(Services& ctx, const std::string& url,
                                         std::stop_token stop) {
  auto document = net::fetchDoc(ctx.http, url, stop);
  // A failed fetch is logged and reported as nothing, so the caller can still use its other
  // listings.
  if (!document) {
    ctx.log.logMsg("Browse error: " + document.error().message);
    return std::nullopt;
  }
  return f2mReadListing(*document, ctx.bases.f2mBase);
}

SourcePage browseF2M(Services& ctx, long long page, const std::string& genre,
                     std::stop_token stop) {
  const std::string& base = ctx.bases.f2mBase;
  // Starts at totalPages 1, so a page whose listings show no paging still reports one page.
  SourcePage result{{}, page, 1};
  std::unordered_set<std::string> taken;
  bool anyRead = false;
  // One listing after the other, so films come before series with the empty key.
  for (const std::string& path : f2mBrowsePaths(genre)) {
    std::string address = base + path;
    // Page 1 uses the bare listing address; later pages get "/page/N/".
    if (page > 1) address = listingPageAddress(address, page);
    auto listing = f2mScrapeList(ctx, address, stop);
    if (!listing) continue;
    anyRead = true;
    mergeCards(result.movies, taken, std::move(listing->movies));
    result.totalPages = std::max(result.totalPages, listing->totalPages);
  }
  // Failure is set only when every listing failed; a listing that was read but is empty is not a
  // failure.
  if (!anyRead) result.failure = ListingFailure::unreachable;
  char line[96];
  std::snprintf(line, sizeof line, "Scraped %zu items (page %lld/%lld)", result.movies.size(), page,
                result.totalPages);
  ctx.log.logMsg(line);
  return result;
}

SourcePage searchF2M(Services& ctx, const std::string& query, const std::string& genre,
                     std::stop_token stop) {
  const std::string& base = ctx.bases.f2mBase;
  // Search results always report page 1 of 1; page links on search listings are not used.
  SourcePage result{{}, 1, 1};
  std::unordered_set<std::string> taken;
  bool anyRead = false;
  // The query is escaped once and placed into every path.
  for (const std::string& path : f2mSearchPaths(genre, net::queryEscape(query))) {
    auto listing = f2mScrapeList(ctx, base + path, stop);
    if (!listing) continue;
    anyRead = true;
    mergeCards(result.movies, taken, std::move(listing->movies));
  }
  if (!anyRead) result.failure = ListingFailure::unreachable;
  ctx.log.logMsg("Search '" + query + "' -> " + std::to_string(result.movies.size()) + " results");
  return result;
}

LinkMap extractLinksFromDiv(const html::Selection& block) {
  LinkMap links;
  std::string scratch;
  block.find("a[href]").forEach([&](const html::Element& a) {
    std::string_view href = a.attr("href");
    if (!href.starts_with("http")) return;
    std::string_view text = a.text(scratch);
    unsigned named = qualityNumbersIn(text) | qualityNumbersIn(href);
    // Unlike qualityOf, 2160 is tested after the common resolutions.
    const char* label = (named & kNumber1080)              ? "1080p"
                        : (named & kNumber720)             ? "720p"
                        : (named & kNumber480)             ? "480p"
                        : (named & kNumber2160)            ? "2160p"
                        : contains(asciiLower(text), "hd") ? "HD"
                                                           : nullptr;
    if (label != nullptr) links.try_emplace(label, href);  // the first link of a quality wins
  });
  return links;
}

std::optional<Episode> episodeFromLink(std::string_view href) {
  // Links of three bytes or fewer, or not starting with "http", are never episodes.
  if (href.size() <= 3 || !href.starts_with("http")) return std::nullopt;
  // The query string and trailing slashes go before the file name is taken after the last slash;
  // with no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
  std::string_view path = href.substr(0, href.find('?'));
  while (path.ends_with('/'))
    path.remove_suffix(1);
  std::string_view fileName = path.substr(path.rfind('/') + 1);
  // The last four bytes, or the whole name when shorter, compared without case against the three
  // video extensions.
  std::string_view extension =
      fileName.substr(fileName.size() - std::min<std::size_t>(fileName.size(), 4));
  if (!equalsIgnoringAsciiCase(extension, ".mkv") && !equalsIgnoringAsciiCase(extension, ".mp4") &&
      !equalsIgnoringAsciiCase(extension, ".avi"))
    return std::nullopt;
  FileNameFacts facts = readFileName(fileName);
  std::string_view quality = qualityLabel(facts.qualityNumbers);
  // A name saying both Sub and Dubbed, or neither, counts as Dubbed.
  std::string_view kind = facts.sub && !facts.dubbed ? "Subtitle" : "Dubbed";
  const std::optional<EpisodeCode>& code = facts.code;
  // Without a code in the file name, the whole link is searched for one to find the season.
  long long season =
      code ? seasonFrom(code, fileName) : seasonFrom(findEpisodeCode(href), fileName);
  // A found code is upper-cased and joined by dots with the quality label and kind, e.g. code
  // "s02e05" with Sub gives "S02E05", the label, then "Subtitle"; without a code, at most 30 bytes
  // of the file name lead instead.
  std::string_view name = code ? code->code : cutToBytes(fileName, 30);
  std::string label;
  label.reserve(name.size() + quality.size() + kind.size() + 2);
  if (code) {
    label.append(asciiUpper(name));  // a code is a few bytes, upper-cased without the heap
  } else {
    label.append(name);
  }
  label.append(".").append(quality).append(".").append(kind);
  return Episode{std::move(label), std::string(href), season};
}

Result<Detail> detailF2M(Services& ctx, const std::string& id, std::stop_token stop) {
  std::string address = f2mDetailAddress(ctx.bases.f2mBase, id);
  auto document = net::fetchDoc(ctx.http, address, stop);
  // A failed page fetch is the only error; everything after it yields a Detail, possibly with
  // empty fields.
  if (!document) return std::unexpected(document.error());
  return f2mReadDetail(*document, id, address, ctx.bases.f2mBase);
}

Detail f2mReadDetail(const html::Document& doc, const std::string& id, const std::string& pageURL,
                     std::string_view base) {
  const Patterns& p = patterns();
  Detail detail;
  detail.ID = id;
  detail.PageURL = pageURL;

  detail.Title = trimSpace(doc.find("h1.entry-title, h1").first().text());
  detail.Description =
      trimSpace(doc.find("div.entry-excerpt p, div.entry-content p").first().text());
  detail.Image = absURL(pictureOf(doc.find("div.entry-poster img, div.entry-content "
                                           "img.size-full, img.wp-post-image, "
                                           "div.entry-content img")
                                      .first()),
                        base);

  std::vector<std::string> genres;
  // Genres come from the first genre block only; empty names are dropped.
  for (html::Selection a : doc.find("div.entry-ganers").first().find("a")) {
    if (std::string name(trimSpace(a.text())); !name.empty()) genres.push_back(std::move(name));
  }
  // Without that block, breadcrumb tags and genre links of 1 to 29 characters are used instead,
  // duplicates removed.
  if (genres.empty()) {
    std::vector<std::string> tags;
    for (html::Selection a :
         doc.find("div.breadcrumbs a[rel='tag'], .entry-info a[href*='/genres/']")) {
      std::string name(trimSpace(a.text()));
      std::size_t length = characterCount(name);
      if (length >= 1 && length <= 29) tags.push_back(std::move(name));
    }
    genres = uniqueStrings(tags);
  }
  // Genre is the first name lower-cased, taken before the list is cut to eight.
  if (!genres.empty()) detail.Genre = asciiLower(genres.front());
  if (genres.size() > 8) genres.resize(8);
  detail.Genres = uniqueStrings(genres);

  // The page text is read once, for the language test below, and then moved into extractMeta.
  std::string pageText = doc.text();
  LinkMap dubbed = extractLinksFromDiv(doc.find("div.download-list.dubbled").first());
  LinkMap subtitle = extractLinksFromDiv(doc.find("div.download-list.hardsub").first());
  // Page-wide links stand in only when neither download block gives one; they go to subtitle when
  // the page has the subtitle phrase but not the dubbing phrase, and to dubbed otherwise.
  if (dubbed.empty() && subtitle.empty()) {
    LinkMap found = fallbackLinks(doc);
    if (!found.empty()) {
      bool onlySubtitled =
          !contains(pageText, "دوبله فارسی") && contains(pageText, "زیرنویس فارسی");
      (onlySubtitled ? subtitle : dubbed) = std::move(found);
    }
  }
  // The flags are taken before the maps are moved; both Downloads keys are always present, even
  // when empty.
  detail.HasDubbed = !dubbed.empty();
  detail.HasSubtitle = !subtitle.empty();
  detail.Downloads["dubbed"] = std::move(dubbed);
  detail.Downloads["subtitle"] = std::move(subtitle);

  html::Selection links = doc.find("a[href]");
  // A page counts as a series by its address or by any link containing "S0"; the link test runs
  // only when the address does not already decide it.
  detail.IsSeries = contains(detail.PageURL, "/series/") || links.anyOf([](const html::Element& a) {
    return contains(a.attr("href"), "S0");
  });
  if (detail.IsSeries) {
    // Room for every link, since any of them may be an episode.
    detail.EpisodeLinks.reserve(links.size());
    links.forEach([&](const html::Element& a) {
      if (auto episode = episodeFromLink(a.attr("href"))) {
        detail.EpisodeLinks.push_back(std::move(*episode));
      }
    });
    dedupeEpisodes(detail.EpisodeLinks);
  }

  // The score is the first number in the IMDb element; failing that, the satisfaction text, which
  // may be empty.
  html::Selection imdb = doc.find("strong.fsz-20, strong.fw-500.fsz-20").first();
  if (auto number = firstGroup(p.firstNumber, imdb.text())) {
    detail.Score = "IMDB: " + *number;
  } else {
    detail.Score = trimSpace(doc.find(".feedback-satisfaction").first().text());
  }

  extractMeta(doc, std::move(pageText), detail);
  return detail;
}

}  // namespace lumaro::catalog
