// Arbitrary bytes as a web page: parse it, then run every selector the catalogue readers use
// and every walk they make over what is found. Nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_target.h"

#include "core/html/document.h"

namespace {

// Each entry goes to find() whole, so comma lists, attribute substring matches, compound classes
// and descendant chains are all parsed as written; adjacent string literals join into one
// selector.
const char* const kReaderSelectors[] = {
    ".agedes",
    ".breadcrumb a[href*='/category/']",
    ".breadcrumb, .yoast-breadcrumbs",
    ".content-thumb",
    ".content-thumb-hasdesc-desc p",
    ".entry-content a[href*='/category/']",
    ".entry-content a[href*='/genrea/']",
    ".entry-ganers a",
    ".entry-meta strong",
    ".feedback-satisfaction",
    ".mt-4.contenctpost",
    ".navigation",
    ".post-content a[href*='/category/']",
    ".post-content-download-item",
    ".post-content-download-item strong",
    ".post-header a[href*='/genrea/']",
    ".singleinfo a[href*='/genrea/']",
    ".singletitle",
    ".sjmrate",
    ".vazzit2",
    "a",
    "a.btn-download",
    "a.page-numbers",
    "a.stretched-link",
    "a[href*='/actors/'], a[href*='/actor/'], a[href*='/cast/'], a[href*='/cast-'], "
    "a[href*='/stars/']",
    "a[href*='/category/']",
    "a[href*='/country/']",
    "a[href*='/page/']",
    "a[href]",
    "article",
    "article a[href*='/genrea/']",
    "article.entry",
    "body",
    "div.breadcrumbs a[rel='tag'], .entry-info a[href*='/genres/']",
    "div.download-list.dubbled",
    "div.download-list.hardsub",
    "div.entry-content p",
    "div.entry-content p, .post-content p",
    "div.entry-excerpt p, div.entry-content p",
    "div.entry-ganers",
    "div.entry-poster img, div.entry-content img.size-full, img.wp-post-image, "
    "div.entry-content img",
    "div.wp-pagenavi",
    "h1",
    "h1 .fa-title",
    "h1.entry-title",
    "h1.entry-title, h1",
    "h2",
    "h2.entry-title",
    "h2.small-13.thumb_name",
    "h3",
    "i.ficon-imdb",
    "img",
    "img.attachment-pos-thumbnail",
    "img.postimgf",
    "img.postimgf, div.entry-poster img, div.post-thumbnail img, figure.wp-block-image img, "
    "img.wp-post-image, img.attachment-post-thumbnail, img.size-full, "
    "img.attachment-pos-thumbnail",
    "img.wp-post-image",
    "img.wp-post-image, img.size-full",
    "li, p, span, strong, div, td, dt, dd, h3, h4",
    "nav, aside, footer, .menu, .sidebar, .conte1, .foot-bg2",
    "nav, aside, footer, .menu, .sidebar, .main-sidebar-item-snackbar",
    "nav.pagination",
    "span.fa-name-mob",
    "span.font-weight-bold",
    "strong",
    "strong.fsz-20, strong.fw-500.fsz-20",
    "ul.pagination",
};

}  // namespace

// Built either as libFuzzer's entry point or as a replay test over the committed corpus; `data`
// and `size` come from the macro.
LUMARO_FUZZ_TARGET(html_parse) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  auto document = lumaro::html::Document::parse(page);
  // A page the parser refuses is not a finding, so the input is dropped without checks.
  if (!document) return 0;
  // `sink` adds up sizes from every call below, so each result is used and the calls cannot be
  // dropped as work without effect.
  std::size_t sink = document->text().size();
  for (const char* selector : kReaderSelectors) {
    lumaro::html::Selection found = document->find(selector);
    // Each match is walked as a Selection of its own, so the walks below run from every element
    // found, not from the whole set.
    for (lumaro::html::Selection element : found) {
      // Missing attributes must still give a string whose size can be read, because most matches
      // lack `href` or `src`.
      sink += element.text().size() + element.attr("href").size() + element.attr("src").size();
      sink += element.childElementCount();
      sink += element.parent().size();
      sink += element.ancestorsMatching("div").size();
      sink += element.followingSiblingsMatching("span.font-weight-bold").size();
      // A nested find starting at each element tests searches that begin below the document root.
      sink += element.find("a, img").size();
    }
  }
  // Returning a value that depends on `sink` keeps the sum in use; the return is 0 unless the sum
  // is exactly SIZE_MAX.
  return sink == SIZE_MAX ? 1 : 0;
}
