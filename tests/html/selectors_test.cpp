// Every selector the catalogue readers use, run over one fixture page: each must parse and
// find exactly the elements CSS says, in document order, each once.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "core/html/document.h"
#include "support/temp_dir.h"

namespace lumaro::html {
namespace {

// Each test reads and parses the fixture page anew through this, so no Document or Selection is
// shared between tests.
std::string fixturePage() {
  return test::readFile(LUMARO_FIXTURE_DIR "/html/selectors.html");
}

// Renders a selection as its elements' ids joined by single spaces, in the selection's order. An
// element without an id shows as its tag in angle brackets, such as "<p>", so an unexpected
// id-less match still shows up in a failed comparison instead of vanishing. An empty selection
// gives "".
std::string idsOf(const Selection& selection) {
  std::string out;
  for (Selection element : selection) {
    // The separator goes before every element but the first, so the result never starts or ends
    // with a space, matching the hand-written expected strings.
    if (!out.empty()) out += " ";
    std::string id = element.attr("id");
    if (id.empty()) {
      out += '<';
      out += element.tagName();
      out += '>';
    } else {
      out += id;
    }
  }
  return out;
}

// For plain type selectors the fixture itself is the oracle: it is well formed and every
// element of those types carries an id, so its tags in source order are the expected answer.
std::string idsOfTags(const std::string& page, const std::set<std::string>& tags,
                      bool needHref = false) {
  // Only opening tags with lowercase names match. A closing tag starts with '/', which the name
  // class leaves out, so each element is counted once, at its start tag.
  static const std::regex tag(R"(<([a-z0-9]+)\b([^>]*)>)");
  // Only double-quoted ids are seen. An element of a wanted type whose id is unquoted or
  // single-quoted is left out of the expected answer.
  static const std::regex id(R"(\bid="([^"]+)\")");
  std::string out;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator();
       ++it) {
    std::string name = (*it)[1], attributes = (*it)[2];
    // A tag in several members of a group is still counted once, because the page is walked once
    // and each tag is only tested for membership in the set.
    if (!tags.count(name)) continue;
    if (needHref && attributes.find("href=") == std::string::npos) continue;
    std::smatch found;
    if (!std::regex_search(attributes, found, id)) continue;
    if (!out.empty()) out += " ";
    out += found[1];
  }
  return out;
}

struct SelectorCase {
  const char* selector;
  // Ids are separated by single spaces, and an id-less element is written as its tag in angle
  // brackets, as idsOf renders it.
  const char* expected;  // ids in document order
};

// Each expected string is worked out by hand from the fixture. Groups list their matches in
// document order, not in the order of their parts. For example, "h1.entry-title, h1" gives h1a
// then h1b, each once, even though h1a matches both parts.
const SelectorCase kReaderSelectors[] = {
    {".agedes", "agedes"},
    {".breadcrumb a[href*='/category/']", "cat3"},
    {".breadcrumb, .yoast-breadcrumbs", "bcr yoast"},
    {".content-thumb", "ct"},
    {".content-thumb-hasdesc-desc p", "p3"},
    {".entry-content a[href*='/category/']", "cat1"},
    {".entry-content a[href*='/genrea/']", "genrea4"},
    {".entry-ganers a", "g1 g2"},
    {".entry-meta strong", "s4"},
    {".feedback-satisfaction", "fb"},
    {".mt-4.contenctpost", "mt"},
    {".navigation", "navigation"},
    {".post-content a[href*='/category/']", "cat2"},
    {".post-content-download-item", "dli pcdi2"},
    {".post-content-download-item strong", "s5"},
    {".post-header a[href*='/genrea/']", "genrea2"},
    {".singleinfo a[href*='/genrea/']", "genrea3"},
    {".singletitle", "st"},
    {".sjmrate", "sjm"},
    {".vazzit2", "vz"},
    {"a.btn-download", "btn1"},
    {"a.page-numbers", "pg1 pg2"},
    {"a.stretched-link", "more"},
    {"a[href*='/actors/'], a[href*='/actor/'], a[href*='/cast/'], a[href*='/cast-'], "
     "a[href*='/stars/']",
     "act1 act2 act3 act4 act5"},
    {"a[href*='/category/']", "cat1 cat2 cat3"},
    {"a[href*='/country/']", "cntry"},
    {"a[href*='/page/']", "pg1 pg2 pg3"},
    {"article a[href*='/genrea/']", "genrea1"},
    {"article.entry", "art1"},
    {"div.breadcrumbs a[rel='tag'], .entry-info a[href*='/genres/']", "tag1 gen3"},
    {"div.download-list.dubbled", "dl1"},
    {"div.download-list.hardsub", "dl2"},
    {"div.entry-content p", "p1"},
    {"div.entry-content p, .post-content p", "p1 p4"},
    {"div.entry-excerpt p, div.entry-content p", "p1 p2"},
    {"div.entry-ganers", "ganers"},
    {"div.entry-poster img, div.entry-content img.size-full, img.wp-post-image, "
     "div.entry-content img",
     "img3 img4 img5 img8"},
    {"div.wp-pagenavi", "pagenavi"},
    {"h1 .fa-title", "fat"},
    {"h1.entry-title", "h1a"},
    {"h1.entry-title, h1", "h1a h1b"},
    {"h2.entry-title", "h2a"},
    {"h2.small-13.thumb_name", "h2b"},
    {"i.ficon-imdb", "imdb"},
    {"img.attachment-pos-thumbnail", "img2"},
    {"img.postimgf", "img1"},
    {"img.postimgf, div.entry-poster img, div.post-thumbnail img, figure.wp-block-image img, "
     "img.wp-post-image, img.attachment-post-thumbnail, img.size-full, "
     "img.attachment-pos-thumbnail",
     "img1 img2 img3 img5 img6 img7 img8"},
    {"img.wp-post-image", "img8"},
    {"img.wp-post-image, img.size-full", "img3 img8"},
    {"nav, aside, footer, .menu, .sidebar, .conte1, .foot-bg2",
     "nav1 aside menu sidebar c1 fbg foot"},
    {"nav, aside, footer, .menu, .sidebar, .main-sidebar-item-snackbar",
     "nav1 aside menu sidebar snack foot"},
    {"nav.pagination", "nav1"},
    {"span.fa-name-mob", "fnm"},
    {"span.font-weight-bold", "bold bold2"},
    {"strong.fsz-20, strong.fw-500.fsz-20", "s1 s2"},
    {"ul.pagination", "ul1"},
};

// EXPECT rather than ASSERT, so one run reports every selector that disagrees, each labelled by
// its selector.
TEST(HtmlReaderSelectors, EachFindsWhatCssSays) {
  auto document = Document::parse(fixturePage());
  ASSERT_TRUE(document.has_value());
  for (const auto& c : kReaderSelectors) {
    EXPECT_EQ(idsOf(document->find(c.selector)), c.expected) << c.selector;
  }
}

// The group case checks that a long union of types comes out in source order with no repeats. The
// regex oracle gives exactly that, since it walks the page once.
TEST(HtmlReaderSelectors, TypeSelectorsFollowTheSourceOrder) {
  std::string page = fixturePage();
  auto document = Document::parse(page);
  ASSERT_TRUE(document.has_value());
  struct TypeCase {
    const char* selector;
    std::set<std::string> tags;
    bool needHref;
  };
  const TypeCase cases[] = {
      {"a", {"a"}, false},
      {"a[href]", {"a"}, true},
      {"article", {"article"}, false},
      {"body", {"body"}, false},
      {"h1", {"h1"}, false},
      {"h2", {"h2"}, false},
      {"h3", {"h3"}, false},
      {"img", {"img"}, false},
      {"strong", {"strong"}, false},
      {"li, p, span, strong, div, td, dt, dd, h3, h4",
       {"li", "p", "span", "strong", "div", "td", "dt", "dd", "h3", "h4"},
       false},
  };
  for (const auto& c : cases) {
    std::string expected = idsOfTags(page, c.tags, c.needHref);
    // Without this check, an oracle that found nothing and a find that found nothing would agree,
    // and the case would pass having checked nothing.
    EXPECT_FALSE(expected.empty()) << c.selector;
    EXPECT_EQ(idsOf(document->find(c.selector)), expected) << c.selector;
  }
}

TEST(HtmlReaderSelectors, WalksFromAnElement) {
  auto document = Document::parse(fixturePage());
  ASSERT_TRUE(document.has_value());
  Selection imdb = document->find("i.ficon-imdb").first();
  // Only siblings after the icon are considered. Both bold spans follow it, so both come back in
  // document order.
  EXPECT_EQ(idsOf(imdb.followingSiblingsMatching("span.font-weight-bold")), "bold bold2");
  EXPECT_EQ(idsOf(imdb.parent()), "imdbp");
  EXPECT_EQ(imdb.parent().childElementCount(), 4u);
  Selection strong = document->find(".post-content-download-item strong").first();
  // Ancestors come nearest first: dli sits inside pc, so the order is "dli pc", not document
  // order. Only ancestors of strong are listed, never strong itself.
  EXPECT_EQ(idsOf(strong.ancestorsMatching("div")), "dli pc");
  EXPECT_EQ(idsOf(strong.ancestorsMatching(".post-content-download-item")), "dli");
  // Scoped queries never include the scope itself.
  Selection content = document->find("div.entry-content");
  EXPECT_TRUE(content.find("div").empty());
  // A group inside a scope still answers in document order, mixing its parts: p1 comes before img3
  // and img4, not all p before all img.
  EXPECT_EQ(idsOf(content.find("p, img")), "p1 img3 img4");
  // Scoping a selection of articles with a group finds matches under each article, here one link
  // and one h3.
  EXPECT_EQ(idsOf(document->find("article").find("a[href*='/genrea/'], h3")), "genrea1 h3a");
}

}  // namespace
}  // namespace lumaro::html
