// Parse-and-query of a realistic ~300 KB catalogue listing page through the HTML wrapper, and
// parse-and-scrape of that listing and of a ~90 KB series title page (600 episode links) by the
// catalogue's own readers, each against the raw parse of the same page by the HTML library
// alone (fresh tree each time). Then the metadata lines of a hostile 8 MiB page of 4,000 nested
// blocks, read with the length-limited text read, against reading every block's whole text.
// Prints the time per page of each and the ratios; lines starting "ROW|" feed scripts/bench.
//
//   build/<dir>/bench/html_parse_bench [iterations]
#include <modest/finder/finder.h>
#include <myhtml/myhtml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/catalog/f2m.h"
#include "core/catalog/meta.h"
#include "core/html/document.h"

namespace {

using Clock = std::chrono::steady_clock;

// A listing page shaped like the catalogue sites': header, menus, many cards, pagination,
// sidebar, scripts.
std::string listingPage(std::size_t targetBytes) {
  std::string page =
      "<!DOCTYPE html><html lang=fa dir=rtl><head><meta charset=utf-8><title>فیلم</title>"
      "<link rel=stylesheet href=/s.css><script>var cfg={a:1,b:[1,2,3]};</script></head><body>"
      "<header><nav class=menu><ul>";
  for (int i = 0; i < 40; ++i)
    page += "<li class=menu-item><a href=\"/category/c" + std::to_string(i) + "/\">دسته " +
            std::to_string(i) + "</a></li>";
  page += "</ul></nav></header><main class=site-main><div class=posts>";
  for (int card = 0; page.size() < targetBytes - 4000; ++card) {
    std::string n = std::to_string(card);
    page += "<article class=\"entry post-" + n +
            " type-post\"><div class=entry-poster><a href=\"/film/title-" + n +
            "/\"><img class=\"wp-post-image\" data-splide-lazy=\"/img/" + n +
            ".jpg\" src=\"data:image/gif;base64,R0lGOD\" alt=\"poster " + n +
            "\"></a></div><div class=entry-body><h2 class=entry-title><a href=\"/film/title-" + n +
            "/\">دانلود فیلم Title " + n +
            " 2024</a></h2><div class=entry-ganers>"
            "<a href=\"/genre/drama/\">درام</a><a href=\"/genre/action/\">اکشن</a></div>"
            "<div class=entry-meta><span class=imdb><strong class=fsz-20>7." +
            std::to_string(card % 10) +
            "</strong>/10</span><span>85%</span></div>"
            "<p class=excerpt>خلاصه داستان فیلم که در چند خط نوشته شده است و ادامه دارد " +
            n + "</p><a class=stretched-link href=\"/film/title-" + n +
            "/\">ادامه</a></div></article>\n";
  }
  page += "</div><nav class=pagination>";
  for (int i = 1; i <= 10; ++i)
    page += "<a class=page-numbers href=\"/page/" + std::to_string(i) + "/\">" + std::to_string(i) +
            "</a>";
  page +=
      "</nav></main><aside class=sidebar><div class=widget>ابزارک</div></aside>"
      "<footer class=foot-bg2>پایین</footer><script>(function(){var x=1;})();</script>"
      "</body></html>";
  return page;
}

// A series title page shaped like the catalogue's: menus, the title block with its metadata
// list, cast links, ten seasons of episode links in three qualities, comments and a sidebar.
std::string titlePage() {
  std::string page =
      "<!DOCTYPE html><html lang=fa dir=rtl><head><meta charset=utf-8><title>سریال</title>"
      "<script>var cfg={a:1};</script></head><body><header><nav class=menu><ul>";
  for (int i = 0; i < 40; ++i)
    page += "<li class=menu-item><a href=\"/category/c" + std::to_string(i) + "/\">دسته " +
            std::to_string(i) + "</a></li>";
  page +=
      "</ul></nav></header><article class=single><h1 class=entry-title>The Long Show</h1>"
      "<div class=entry-poster><img src=\"data:image/gif;base64,R0lGOD\" "
      "data-splide-lazy=\"/img/long-show.jpg\"></div><div class=entry-excerpt><p>خلاصه داستان "
      "سریال که در چند خط نوشته شده است.</p></div><div class=entry-ganers><a "
      "href=\"/genres/drama/\">درام</a><a href=\"/genres/crime/\">جنایی</a></div>"
      "<div class=imdb><strong class=\"fw-500 fsz-20\">8.4</strong></div><ul class=series-info>"
      "<li><span>مدت زمان</span>: ۵۵ دقیقه</li><li>وضعیت: در حال پخش</li><li>شبکه: HBO</li>"
      "<li>قسمت بعدی: ۱۴۰۳/۰۲/۱۵</li><li>کشور سازنده: <a href=\"/country/usa/\">آمریکا</a></li>"
      "</ul><div class=cast>";
  for (int i = 0; i < 20; ++i)
    page += "<a href=\"/actors/a" + std::to_string(i) + "/\">Actor " + std::to_string(i) + "</a>";
  page += "</div><div class=episodes>";
  for (int season = 1; season <= 10; ++season) {
    for (int episode = 1; episode <= 20; ++episode) {
      char code[16];
      std::snprintf(code, sizeof code, "S%02dE%02d", season, episode);
      for (const char* quality : {"1080p", "720p", "480p"})
        page += std::string("<div class=dl-row><a href=\"https://dl.example/The.Long.Show.") +
                code + "." + quality + ".WEB-DL.SoftSub.mkv\">" + code + " " + quality +
                "</a></div>";
    }
  }
  page += "</div></article><section class=comments>";
  for (int i = 0; i < 120; ++i)
    page += "<div class=comment><span class=author>کاربر " + std::to_string(i) +
            "</span><p>نظر درباره سریال که چند کلمه دارد و ادامه پیدا می کند " + std::to_string(i) +
            "</p></div>";
  page +=
      "</section><aside class=sidebar><div class=widget>ابزارک</div></aside>"
      "<footer>پایین</footer></body></html>";
  return page;
}

// A hostile page: 4,000 nested blocks of about 2 KiB of text each, so every block holds all
// the text below it (8 MiB), and a metadata line at the bottom.
std::string nestedPage() {
  std::string filler;
  for (int i = 0; filler.size() < 2090; ++i)
    filler += "word" + std::to_string(i) + " ";
  std::string page;
  for (int i = 0; i < 4000; ++i)
    page += "<div>" + filler;
  return page + "<li>وضعیت: در حال پخش</li>";
}

// What a listing reader does with a page: the cards, and a few lookups in each.
std::size_t parseAndQuery(const std::string& page) {
  auto document = lumaro::html::Document::parse(page);
  if (!document) return 0;
  std::size_t work = 0;
  lumaro::html::Selection cards = document->find("article.entry");
  for (lumaro::html::Selection card : cards) {
    work += card.find("h2.entry-title a").first().text().size();
    work += card.find("a").first().attr("href").size();
    work += card.find("img").first().attr("data-splide-lazy").size();
    work += card.find(".entry-ganers a").size();
    work += card.find("strong.fsz-20, strong.fw-500.fsz-20").first().text().size();
  }
  for (lumaro::html::Selection number : document->find("a.page-numbers"))
    work += number.text().size();
  return work + cards.size();
}

std::size_t rawParse(myhtml_t* myhtml, const std::string& page) {
  myhtml_tree_t* tree = myhtml_tree_create();
  myhtml_tree_init(tree, myhtml);
  myhtml_parse_single(tree, MyENCODING_UTF_8, page.data(), page.size());
  std::size_t work = myhtml_tree_get_document(tree)->child != nullptr ? 1 : 0;
  myhtml_tree_destroy(tree);
  return work;
}

template <class F>
double medianMicroseconds(int iterations, F&& run) {
  std::vector<double> times;
  for (int i = 0; i < iterations; ++i) {
    auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double medianOf(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Ours and the peer timed in turns, so a machine that slows down for a while slows both: the
// medians of each and the median of the ratios of each pair.
struct Paired {
  double ours;
  double peer;
  double ratio;
};
template <class Ours, class Peer>
Paired pairedMicroseconds(int iterations, Ours&& ours, Peer&& peer) {
  std::vector<double> oursTimes, peerTimes, ratios;
  for (int i = 0; i < iterations; ++i) {
    auto start = Clock::now();
    peer();
    double peerTime = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    start = Clock::now();
    ours();
    double oursTime = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    peerTimes.push_back(peerTime);
    oursTimes.push_back(oursTime);
    ratios.push_back(oursTime / peerTime);
  }
  return {medianOf(oursTimes), medianOf(peerTimes), medianOf(ratios)};
}

void row(const char* what, double ours, double peer, const char* unit, const char* target) {
  std::printf("ROW|%s|%.0f %s|%.0f %s|%.2f|%s\n", what, ours, unit, peer, unit, ours / peer,
              target);
}

void row(const char* what, const Paired& paired, const char* target) {
  std::printf("ROW|%s|%.0f us|%.0f us|%.2f|%s\n", what, paired.ours, paired.peer, paired.ratio,
              target);
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  std::string page = listingPage(300 * 1024);

  myhtml_t* myhtml = myhtml_create();
  myhtml_init(myhtml, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);

  volatile std::size_t sink = 0;
  sink = sink + parseAndQuery(page) + rawParse(myhtml, page);  // warm up
  double raw = medianMicroseconds(iterations, [&] { sink = sink + rawParse(myhtml, page); });
  double parsedOnly = medianMicroseconds(
      iterations, [&] { sink = sink + (lumaro::html::Document::parse(page).has_value() ? 1 : 0); });
  double wrapped = medianMicroseconds(iterations, [&] { sink = sink + parseAndQuery(page); });

  // The catalogue's readers over a parsed page: cards and paging of the listing, every field
  // of the title page.
  const std::string base = "https://f2m.example";
  Paired listing = pairedMicroseconds(
      iterations,
      [&] {
        auto document = lumaro::html::Document::parse(page);
        sink =
            sink + (document ? lumaro::catalog::f2mReadListing(*document, base).movies.size() : 0);
      },
      [&] { sink = sink + rawParse(myhtml, page); });
  const std::string title = titlePage();
  double titleRaw = medianMicroseconds(iterations, [&] { sink = sink + rawParse(myhtml, title); });
  double titleParsedOnly = medianMicroseconds(iterations, [&] {
    sink = sink + (lumaro::html::Document::parse(title).has_value() ? 1 : 0);
  });
  Paired titleScraped = pairedMicroseconds(
      iterations,
      [&] {
        auto document = lumaro::html::Document::parse(title);
        if (document) {
          auto detail = lumaro::catalog::f2mReadDetail(*document, "long-show", base + "/s/", base);
          sink = sink + detail.EpisodeLinks.size();
        }
      },
      [&] { sink = sink + rawParse(myhtml, title); });
  myhtml_destroy(myhtml);

  // Metadata lines over the hostile page: the limited read against every block's whole text
  // (which is what reading the lines cost before the read was limited).
  const std::string nested = nestedPage();
  auto nestedDocument = lumaro::html::Document::parse(nested);
  if (!nestedDocument) {
    std::fprintf(stderr, "the nested page was refused: %s\n",
                 nestedDocument.error().message.c_str());
    return 1;
  }
  std::vector<double> limitedTimes;
  std::size_t lines = 0;
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    lines = lumaro::catalog::metaLines(*nestedDocument).size();
    limitedTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  double limited = medianOf(limitedTimes);
  // Reading every block's whole text copies about 16 GiB here and takes minutes: every 100th
  // block is read and the sum scaled up.
  constexpr std::size_t kSampleEvery = 100;
  lumaro::html::Selection blocks =
      nestedDocument->find("li, p, span, strong, div, td, dt, dd, h3, h4");
  auto start = Clock::now();
  std::size_t wholeBytes = 0;
  for (std::size_t i = 0; i < blocks.size(); i += kSampleEvery)
    wholeBytes += blocks.at(i).text().size();
  double whole = std::chrono::duration<double, std::milli>(Clock::now() - start).count() *
                 static_cast<double>(kSampleEvery);
  wholeBytes *= kSampleEvery;
  sink = sink + wholeBytes;

  std::printf("listing page: %zu bytes, title page: %zu bytes, %d iterations (median)\n",
              page.size(), title.size(), iterations);
  std::printf("listing raw library parse:     %8.0f us per page\n", raw);
  std::printf("listing wrapper parse only:    %8.0f us per page\n", parsedOnly);
  std::printf("listing parse and queries:     %8.0f us per page\n", wrapped);
  std::printf("listing parse and scrape:      %8.0f us per page\n", listing.ours);
  std::printf("title raw library parse:       %8.0f us per page\n", titleRaw);
  std::printf("title wrapper parse only:       %8.0f us per page\n", titleParsedOnly);
  std::printf("title parse and scrape:        %8.0f us per page\n", titleScraped.ours);
  std::printf(
      "hostile page (%zu MiB, 4,000 nested blocks): metadata lines %.1f ms (%zu lines), "
      "whole text of every block about %.0f ms (%zu MiB copied; from every 100th block)\n",
      nested.size() >> 20, limited, lines, whole, wholeBytes >> 20);
  // Parse and scrape each against a raw parse timed in turn with it (the median of the pairs'
  // ratios); the raw parses timed on their own are printed above.
  row("listing parse + scrape vs raw parse", listing, "at most 1.5");
  row("title parse + scrape vs raw parse", titleScraped, "at most 1.5");
  row("hostile meta lines vs whole-text read", limited, whole, "ms", "(lower is better)");
  return 0;
}
