/*
 * Feeds deliberately broken or oversized pages to the default catalogue reader and checks that
 * browsing and the detail answer still produce parseable JSON. Each named body from hostilePages
 * is served at the films listing, the series listing and the title page /7/. One body therefore
 * exercises both the listing reader, through browseCatalog and bridge::catalogJSON, and the detail
 * reader, through bridge::detailAnswer.
 */
#include <gtest/gtest.h>

#include "bridge/answers.h"
#include "catalog/f2m_test_support.h"
#include "core/catalog/dispatch.h"
#include "core/catalog/f2m.h"

namespace lumaro::catalog {
namespace {

using test::F2MSite;

// Appends piece the given number of times; reserving first sizes the buffer once, so building the
// 40000 copies for the deep-nesting page does not reallocate.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

// Pages built to break or stall a reader. Each must be read (or refused as unreadable)
// without a crash, and the answers must still be well-formed.
std::vector<std::pair<std::string, std::string>> hostilePages() {
  // Fills 13 << 20 = 13,631,488 bytes from a fixed-seed linear congruential sequence, so the noise
  // is identical on every run and any failure reproduces; each byte is bits 16 to 23 of the state,
  // kept by the char cast.
  std::string noise;
  noise.reserve(13 << 20);
  std::uint32_t state = 12345;
  while (noise.size() < (13u << 20)) {
    state = state * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(state >> 16));
  }
  return {
      {"deep nesting", repeat("<div><article class=\"entry\"><span>", 40000)},
      {"noise beyond the read limit", noise},
      {"invalid UTF-8",
       "<article class=entry><a class=stretched-link href=\"/7/\xff\xfe/\"><h2>\xc3\x28\xe2\x82"
       "</h2></a><span class=feedback-satisfaction>\xf0\x9f\x98</span></article>"
       "<h1>\xed\xa0\x80 bad</h1><li>\xd9\xa0\xdb\xb0\xdb</li><a class=page-numbers>\xff</a>"},
      {"pattern-heavy text",
       "<li>" + repeat("وضعیت: ", 20000) + "</li><p>" + repeat("زمان: ۱", 30000) + "</p>" +
           repeat("<a href=\"https://d/S0" + repeat("S01E", 5) + ".mkv\">1080 720</a>", 3000) +
           "<div>" + repeat("کشور سازنده ", 20000) + "</div>"},
      {"many small cards",
       repeat("<article class=entry><a class=stretched-link href=/1/><h2>t</h2></a><span>1%</span>"
              "</article><a class=page-numbers>99999999999999999999999</a>",
              5000)},
  };
}

// A fresh F2MSite per body keeps requests and log lines from leaking between cases. The page count
// must stay within 1..500 even when a page claims an absurd value such as the 23-digit page link.
TEST(F2MHostileTest, HostilePagesNeitherCrashNorBreakTheAnswer) {
  for (const auto& [name, body] : hostilePages()) {
    SCOPED_TRACE(name);
    F2MSite f2m;
    f2m.site.page("/movies/", body);
    f2m.site.page("/series/", body);
    f2m.site.page("/7/", body);
    BrowseResult browse = browseCatalog(f2m.app().catalogServices(), 1, "");
    auto listing = parseJSON(bridge::catalogJSON(browse));
    ASSERT_TRUE(listing);
    EXPECT_TRUE((*listing)["movies"].is_array());
    EXPECT_GE(browse.TotalPages, 1);
    EXPECT_LE(browse.TotalPages, 500);

    // The hostile body is also served at /7/ for this identifier; only the first 200 bytes of an
    // unparseable answer are printed so a huge body does not flood the output.
    std::string detail = bridge::detailAnswer(f2m.app(), "7", {});
    auto parsed = parseJSON(detail);
    ASSERT_TRUE(parsed) << detail.substr(0, 200);
    EXPECT_TRUE(parsed->is_object());
  }
}

}  // namespace
}  // namespace lumaro::catalog
