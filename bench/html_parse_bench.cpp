// Parse-and-query of a realistic ~300 KB catalogue listing page through the HTML wrapper,
// against the raw parse of the same page by the HTML library alone (fresh tree each time).
// Prints the time per page of each and the wrapper's overhead as a ratio.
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

}  // namespace

int main(int argc, char** argv) {
  int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  std::string page = listingPage(300 * 1024);

  myhtml_t* myhtml = myhtml_create();
  myhtml_init(myhtml, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);

  volatile std::size_t sink = 0;
  sink = sink + parseAndQuery(page) + rawParse(myhtml, page);  // warm up
  double raw = medianMicroseconds(iterations, [&] { sink = sink + rawParse(myhtml, page); });
  double parsedOnly = medianMicroseconds(iterations, [&] {
    sink = sink + (lumaro::html::Document::parse(page).has_value() ? 1 : 0);
  });
  double wrapped = medianMicroseconds(iterations, [&] { sink = sink + parseAndQuery(page); });
  myhtml_destroy(myhtml);

  std::printf("page: %zu bytes, %d iterations (median)\n", page.size(), iterations);
  std::printf("raw library parse:          %8.0f us per page\n", raw);
  std::printf("wrapper parse only:         %8.0f us per page\n", parsedOnly);
  std::printf("wrapper parse and queries:  %8.0f us per page\n", wrapped);
  std::printf("ratio wrapper / raw parse:  %8.2f\n", wrapped / raw);
  return 0;
}
