#include "core/catalog/meta.h"

#include <gtest/gtest.h>

#include "core/catalog/meta_text.h"
#include "support/seeded_random.h"

namespace lumaro::catalog {
namespace {

html::Document parsed(std::string_view text) {
  auto document = html::Document::parse(text);
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

TEST(CatalogMetaLinesTest, ShortDistinctBlocksAreLines) {
  html::Document document = parsed(
      "<ul><li> وضعیت: پایان یافته </li><li>شبکه: HBO</li><li>وضعیت: پایان یافته</li></ul>"
      "<p>" +
      std::string(221, 'x') +
      "</p><div><span>a</span><span>b</span><span>c</span><span>d</span><span>e</span></div>");
  std::vector<std::string> expected = {"وضعیت: پایان یافته", "شبکه: HBO", "a", "b", "c", "d", "e"};
  EXPECT_EQ(metaLines(document), expected);
}

// Thousands of nested blocks, each holding all the text below it: the outer blocks are far too
// long to be lines, the innermost label still is one, and the metadata comes out whole.
TEST(CatalogMetaLinesTest, DeeplyNestedLargeBlocksLeaveTheInnerLines) {
  std::string page;
  for (int i = 0; i < 4000; ++i)
    page += "<div>" + std::string(500, 'w') + " ";
  page += "<li>وضعیت: در حال پخش</li><span>شبکه: AMC</span>";
  // Fifty thousand label words under all those blocks: the blocks around them are read once,
  // not once per word (which would be 200 million steps).
  page += "<p>";
  for (int i = 0; i < 50000; ++i)
    page += "شبکه ";
  page += "</p>";
  page += "<a href=\"/country/ir\">ایران</a><a href=\"/actors/a\">Actor One</a>";
  html::Document document = parsed(page);

  std::vector<std::string> expected = {"وضعیت: در حال پخش", "شبکه: AMC"};
  EXPECT_EQ(metaLines(document), expected);
  Detail detail;
  extractMeta(document, detail);
  EXPECT_EQ(detail.Status, "در حال پخش");
  EXPECT_EQ(detail.Network, "AMC");
  EXPECT_EQ(detail.Country, "ایران");
  EXPECT_EQ(detail.Actors, std::vector<std::string>{"Actor One"});
}

// A block whose text runs past the read limit is never a line, even when trimming its edge
// padding would leave a short text.
TEST(CatalogMetaLinesTest, TextPastTheReadLimitIsNoLine) {
  html::Document document =
      parsed("<li>" + std::string(1500, ' ') + "شبکه: AMC" + std::string(1500, ' ') + "</li><li>" +
             std::string(500, ' ') + "شبکه: BBC" + std::string(500, ' ') + "</li>");
  EXPECT_EQ(metaLines(document), std::vector<std::string>{"شبکه: BBC"});
}

// The label fields are read from the lines around each place of a label word, not from every
// line of the page: over random nested pages (words split by tags, labels in containers and in
// long blocks) they come out as when every line of the page is searched.
TEST(CatalogMetaLinesTest, LabelsAreReadAsFromEveryLine) {
  const char* tags[] = {"li", "p", "span", "div", "strong", "b", "section", "h3"};
  const std::vector<std::string> texts = {"وضعیت: در حال پخش",
                                          "شبکه: HBO",
                                          "قسمت بعدی: ۱۴۰۳/۰۱/۰۱",
                                          "وضع",
                                          "یت: نیمه",
                                          "شبکه",
                                          ": AMC ",
                                          " ",
                                          std::string(230, 'x'),
                                          "وضعیت :",
                                          " پایان",
                                          "\n"};
  test::SeededRandom random(31);
  for (int round = 0; round < 300; ++round) {
    std::string page;
    std::vector<const char*> open;
    for (int step = 0; step < 40; ++step) {
      std::size_t action = random.below(4);
      if (action == 0 && !open.empty()) {
        page.append("</").append(open.back()).append(">");
        open.pop_back();
      } else if (action == 1) {
        const char* tag = tags[random.below(std::size(tags))];
        page.append("<").append(tag).append(">");
        open.push_back(tag);
      } else {
        page += texts[random.below(texts.size())];
      }
    }
    SCOPED_TRACE(page);
    html::Document document = parsed(page);
    std::vector<std::string> everyLine = metaLines(document);
    MetaSources sources{.pageText = document.text()};
    sources.lines.assign(everyLine.begin(), everyLine.end());
    Detail expected;
    fillMeta(sources, expected);
    Detail detail;
    extractMeta(document, detail);
    ASSERT_EQ(detail.Status, expected.Status);
    ASSERT_EQ(detail.NextEpisode, expected.NextEpisode);
    ASSERT_EQ(detail.Network, expected.Network);
  }
}

}  // namespace
}  // namespace lumaro::catalog
