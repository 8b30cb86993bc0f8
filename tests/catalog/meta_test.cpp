#include "core/catalog/meta.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lumaro::catalog
