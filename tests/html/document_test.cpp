#include "core/html/document.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/seeded_random.h"

namespace lumaro::html {
namespace {

Document parsed(std::string_view text) {
  auto document = Document::parse(text);
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message);
  return std::move(*document);
}

TEST(HtmlDocument, TextTakesEveryTextNodeIncludingScriptAndStyle) {
  Document document = parsed(
      "<div id=a> one <b>two</b><script>var x = 1;</script><style>p{}</style>"
      "<!-- hidden --><noscript><p>raw</p></noscript>\n three</div>");
  EXPECT_EQ(document.find("#a").text(), " one twovar x = 1;p{}<p>raw</p>\n three");
  // <noscript> holds raw text, as in a browser that runs scripts: no element inside it.
  EXPECT_TRUE(document.find("noscript p").empty());
  EXPECT_NE(document.text().find("twovar x"), std::string::npos);
}

TEST(HtmlDocument, LimitedTextIsTheStartOfTheFullText) {
  Document document = parsed(
      "<p>alpha <b>beta</b><i></i> gamma</p><p>delta</p><p>\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85</p>");
  Selection all = document.find("p");
  const std::string full = all.text();
  ASSERT_EQ(full, "alpha beta gammadelta\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85");
  for (std::size_t limit : {0u, 1u, 5u, 6u, 10u, 16u, 17u, 21u, 22u, 28u, 29u, 1000u}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(all.text(limit), full.substr(0, limit));
    EXPECT_EQ(all.first().text(limit), all.first().text().substr(0, limit));
  }
  EXPECT_EQ(Selection().text(10), "");
}

// Elements handed to a visitor read the same texts, attributes and children as selections of
// one, without copies: a text in one node, in several, none, cut at a limit, and its place in
// the document's whole text.
TEST(HtmlDocument, VisitedElementsReadAsSelectionsDo) {
  Document document = parsed(
      "<ul class=list><li data-n=1>one</li><li>t<b>w</b>o<i></i></li><li></li>"
      "<li>\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 <a href=\"/x\">link</a> tail</li></ul><p>  </p>");
  const std::string whole = document.text();
  Selection all = document.find("*");
  std::size_t index = 0;
  std::string scratch;
  all.forEach([&](const Element& element) {
    Selection same = all.at(index++);
    SCOPED_TRACE(same.tagName());
    EXPECT_EQ(element.text(scratch), same.text());
    for (std::size_t limit : {0u, 1u, 3u, 7u, 100u})
      EXPECT_EQ(element.text(scratch, limit), same.text(limit));
    TextSpan span = element.textSpan();
    EXPECT_EQ(whole.substr(span.offset, span.length), same.text());
    EXPECT_EQ(element.attr("data-n"), same.attr("data-n"));
    EXPECT_EQ(element.attr("href"), same.attr("href"));
    EXPECT_EQ(element.hasAttr("href"), same.hasAttr("href"));
    EXPECT_EQ(element.childElementCount(), same.childElementCount());
  });
  EXPECT_EQ(index, all.size());
}

// anyOf stops at the first element that answers yes, and a visitor may query the document.
TEST(HtmlDocument, VisitsGoInDocumentOrderAndMayQueryAgain) {
  Document document = parsed("<p>a</p><p>b</p><p>c</p><div><p>d</p></div>");
  std::string order;
  document.find("p").forEach([&](const Element& element) {
    std::string scratch;
    order += element.text(scratch);
    order += std::to_string(document.find("div p").size());
  });
  EXPECT_EQ(order, "a1b1c1d1");
  int asked = 0;
  std::string scratch;
  EXPECT_TRUE(document.find("p").anyOf([&](const Element& element) {
    ++asked;
    return element.text(scratch) == "b";
  }));
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(Selection().anyOf([](const Element&) { return true; }));
}

TEST(HtmlDocument, AttributesReadAsTextAbsentAsEmpty) {
  Document document = parsed(R"(<a HREF="/x?a=1&amp;b=2" data-e="">link</a>)");
  Selection link = document.find("a");
  EXPECT_EQ(link.attr("href"), "/x?a=1&b=2");
  EXPECT_EQ(link.attr("HREF"), "/x?a=1&b=2");
  EXPECT_EQ(link.attr("title"), "");
  EXPECT_TRUE(link.hasAttr("data-e"));
  EXPECT_FALSE(link.hasAttr("title"));
  EXPECT_EQ(document.find("p").attr("id"), "");  // empty selection
  EXPECT_EQ(document.find("p").text(), "");
}

TEST(HtmlDocument, GroupsGiveDocumentOrderEachElementOnce) {
  Document document = parsed(
      "<p id=1 class=x></p><span id=2 class=x></span><p id=3></p><div id=4 class=x><p id=5>"
      "</p></div>");
  Selection found = document.find("p, .x, div p");
  ASSERT_EQ(found.size(), 5u);
  std::string ids;
  for (Selection element : found)
    ids += element.attr("id");
  EXPECT_EQ(ids, "12345");
  EXPECT_EQ(found.first().attr("id"), "1");
  EXPECT_TRUE(found.at(9).empty());
  EXPECT_TRUE(document.find("nothing-here").first().empty());
}

// Simple selectors are matched over the tree's own index and the rest by the library; both
// kinds must give what CSS says, in document order.
TEST(HtmlDocument, SelectorsMatchWhatCssSays) {
  Document document = parsed(
      "<div id=a class='box\tmain'><p id=b class=box>x</p><span id=c><p id=d>y</p></span></div>"
      "<section id=e><a id=f href='/genres/x/' rel=tag>g</a><a id=g href=/cast/y REL=Tag>h</a>"
      "<a id=h>no address</a><my-tag id=i class=main></my-tag></section><P id=j class=BOX></P>");
  struct Case {
    const char* selector;
    const char* ids;
  } cases[] = {
      {"p", "bdj"},
      {"P", "bdj"},
      {".box", "ab"},
      {".BOX", "j"},
      {"div.box.main", "a"},
      {"div .box", "b"},
      {"div span p", "d"},
      {"section p", ""},
      {"a[href]", "fg"},
      {"a[rel='tag']", "f"},
      {"a[rel=\"Tag\"]", "g"},
      {"a[href*='/genres/'], a[href*='/cast/']", "fg"},
      {"*.main", "ai"},
      {"my-tag", "i"},
      {"table td", ""},
      {"div > p", "b"},
      {"#e a", "fgh"},
      {"span p:first-child", "d"},
      {"p, .box, div p", "abdj"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    std::string ids;
    for (Selection element : document.find(c.selector))
      ids += element.attr("id");
    EXPECT_EQ(ids, c.ids);
  }
}

// A page of 120 steps, each opening a block (div, p, span or a, with an id, maybe classes x
// and y and a data-k attribute) or closing the last one, so blocks nest in blocks of the same
// kind. With `withText`, each block begins with a short text of its own.
std::string randomNestedPage(test::SeededRandom& random, bool withText) {
  const char* tags[] = {"div", "p", "span", "a"};
  const char* classes[] = {"", " class=x", " class=y", " class=\"x y\""};
  const char* keys[] = {"", " data-k=ab", " data-k=cab", " data-k=xyz", " data-k=ba"};
  std::string page;
  std::vector<const char*> open;
  for (int i = 0; i < 120; ++i) {
    if (!open.empty() && random.below(3) == 0) {
      page.append("</").append(open.back()).append(">");
      open.pop_back();
      continue;
    }
    const char* tag = tags[random.below(4)];
    page.append("<").append(tag).append(" id=e").append(std::to_string(i));
    page.append(classes[random.below(4)]).append(keys[random.below(5)]).append(">");
    if (withText) page.append("t").append(std::to_string(i)).append(" ");
    open.push_back(tag);
  }
  return page;
}

// The readers' selectors are matched here without the library's finder, from the last
// compound up or, when the first is rarer, from the first down. The finder is the oracle:
// a ":not(.never)" on each selector sends the same question to it. Random nested pages give
// blocks inside blocks of the same class, so each element must still come once, in order.
TEST(HtmlDocument, SimpleSelectorsAnswerAsTheFinderDoes) {
  test::SeededRandom random(7);
  const char* selectors[] = {"div.x p",
                             ".x .y",
                             "div.x span.y a",
                             "span a",
                             ".x p.y",
                             "div p, .x span",
                             "p, div",
                             ".y",
                             "a[data-k]",
                             "div [data-k] a",
                             "div.x.y a, span.x",
                             ".x a[data-k*='b']",
                             "a[data-k*='ab'], a[data-k*='yz'], a[data-k*='ba']",
                             "span[data-k*='c'], span[id*='1']"};
  for (int round = 0; round < 60; ++round) {
    std::string page = randomNestedPage(random, false);
    Document document = parsed(page);
    for (std::string selector : selectors) {
      std::string viaFinder;
      for (std::size_t at = 0, comma; at <= selector.size(); at = comma + 2) {
        comma = selector.find(", ", at);
        if (comma == std::string::npos) comma = selector.size();
        if (!viaFinder.empty()) viaFinder.append(", ");
        viaFinder.append(selector, at, comma - at).append(":not(.never)");
      }
      auto ids = [](const Selection& found) {
        std::string out;
        for (Selection element : found)
          out.append(element.attr("id")).append(" ");
        return out;
      };
      ASSERT_EQ(ids(document.find(selector)), ids(document.find(viaFinder))) << selector << "\n"
                                                                             << page;
    }
  }
}

// The elements around a place of the text are those, of all the group matches, whose text span
// holds it: over random nested pages, for simple groups and one the library's finder answers,
// at single places, several at once, and past the end of the text.
TEST(HtmlDocument, ElementsHoldingTextAreTheMatchesWhoseTextHoldsIt) {
  test::SeededRandom random(11);
  const char* groups[] = {"div", "p, span", "div.x p", ".y", "span a, div.x", "div > p"};
  auto ids = [](const Selection& found) {
    std::string out;
    for (Selection element : found)
      out.append(element.attr("id")).append(" ");
    return out;
  };
  for (int round = 0; round < 40; ++round) {
    Document document = parsed(randomNestedPage(random, true));
    const std::size_t textSize = document.text().size();
    for (const char* group : groups) {
      std::vector<std::size_t> offsets;
      for (int k = 0, count = static_cast<int>(random.below(3)) + 1; k < count; ++k)
        offsets.push_back(random.below(textSize + 2));
      std::string expected;
      document.find(group).forEach([&](const Element& element) {
        TextSpan span = element.textSpan();
        for (std::size_t offset : offsets) {
          if (offset >= span.offset && offset - span.offset < span.length) {
            expected.append(element.attr("id")).append(" ");
            return;
          }
        }
      });
      ASSERT_EQ(ids(document.holdingText(offsets, group)), expected) << group;
    }
  }
}

TEST(HtmlDocument, ChildrenCountCountsElementsOnly) {
  Document document = parsed("<ul id=u> text <li>1</li><!-- c --><li>2<b>x</b></li> </ul>");
  EXPECT_EQ(document.find("#u").childElementCount(), 2u);
  EXPECT_EQ(document.find("li").parent().attr("id"), "u");
  EXPECT_EQ(document.find("li").parent().size(), 1u);
  EXPECT_EQ(document.find("html").parent().size(), 0u);  // the document is no element
}

TEST(HtmlDocument, MalformedSelectorsGiveNothing) {
  Document document = parsed("<div class=a><p>x</p></div>");
  for (const char* selector : {":not(", "a[href", "div)", "a[href*='x]", ""}) {
    EXPECT_TRUE(document.find(selector).empty()) << selector;
  }
  EXPECT_EQ(document.find("div p").size(), 1u);
}

TEST(HtmlDocument, SelectionsOutliveTheirDocument) {
  Selection kept;
  {
    Document document = parsed("<div><p id=k>kept</p></div>");
    kept = document.find("p");
  }
  EXPECT_EQ(kept.text(), "kept");
  EXPECT_EQ(kept.ancestorsMatching("div").size(), 1u);
}

TEST(HtmlDocument, EmptyPagesAreEmptyDocuments) {
  for (std::string_view page : {std::string_view(""), std::string_view("\xEF\xBB\xBF")}) {
    Document document = parsed(page);
    EXPECT_EQ(document.text(), "");
    EXPECT_EQ(document.find("html").size(), 1u);
    EXPECT_TRUE(document.find("a").empty());
  }
}

TEST(HtmlDocument, ByteOrderMarkIsNotText) {
  Document document = parsed("\xEF\xBB\xBF<title>T</title><p>x</p>");
  EXPECT_EQ(document.find("title").text(), "T");
  EXPECT_EQ(document.text().find("\xEF\xBB\xBF"), std::string::npos);
}

TEST(HtmlDocument, InvalidUtf8PassesThroughWithoutHarm) {
  std::string page = "<p class=\"\xff\xfe\">a\xc3\x28z\xf0\x90</p><p>\xed\xa0\x80</p>";
  Document document = parsed(page);
  Selection paragraphs = document.find("p");
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_NE(paragraphs.first().text().find('z'), std::string::npos);
}

// Hostile pages: each must finish in bounded time and memory, read or refused, never crash.
TEST(HtmlDocumentHostile, DeepNestingIsRefused) {
  std::string page;
  for (int i = 0; i < 100000; ++i)
    page += "<div>";
  auto document = Document::parse(page);
  ASSERT_FALSE(document.has_value());
  EXPECT_EQ(document.error().message, "page nested too deeply to read");
}

TEST(HtmlDocumentHostile, ModerateNestingIsRead) {
  std::string page;
  for (int i = 0; i < 1000; ++i)
    page += "<div>";
  page += "<a href=/deep>x</a>";
  Document document = parsed(page);
  EXPECT_EQ(document.find("div").size(), 1000u);
  EXPECT_EQ(document.find("a").ancestorsMatching("div").size(), 1000u);
}

// Every block of a deeply nested page holds all the text below it; a limited read of each
// block answers only its first bytes however much lies below.
TEST(HtmlDocumentHostile, LimitedTextOfDeeplyNestedBlocksStopsAtTheLimit) {
  constexpr int kDepth = 4000;
  std::string filler(500, 'x');
  std::string page;
  for (int i = 0; i < kDepth; ++i)
    page += "<div>" + std::to_string(i) + filler;
  Document document = parsed(page);
  Selection blocks = document.find("div");
  ASSERT_EQ(blocks.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(blocks.first().text().size(), page.size() - kDepth * 5);
  for (std::size_t i = 0; i < blocks.size(); i += 397) {
    std::string start = blocks.at(i).text(64);
    std::string number = std::to_string(i);
    EXPECT_EQ(start, number + filler.substr(0, 64 - number.size())) << i;
  }
}

TEST(HtmlDocumentHostile, TagWithAHundredThousandAttributes) {
  std::string page = "<div id=d";
  for (int i = 0; i < 100000; ++i)
    page += " a" + std::to_string(i) + "=v";
  page += ">text</div>";
  auto document = Document::parse(page);
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->find("div").attr("a99999"), "v");
  EXPECT_EQ(document->find("div").text(), "text");
}

TEST(HtmlDocumentHostile, ManyRepeatedAttributesAndUnclosedFormatting) {
  std::string page;
  for (int i = 0; i < 20000; ++i)
    page += "<b><i><a href=x>";
  auto document = Document::parse(page);
  if (document) {
    EXPECT_GE(document->find("a").size(), 1u);
  } else {
    EXPECT_FALSE(document.error().message.empty());
  }
}

TEST(HtmlDocument, ParsesOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(8);
  std::vector<Selection> handedOver(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &counts, &handedOver] {
      for (int round = 0; round < 20; ++round) {
        std::string page;
        for (int i = 0; i <= t; ++i)
          page += "<li class=item><a href=/" + std::to_string(i) + ">x</a></li>";
        auto document = Document::parse(page);
        if (document) {
          counts[t] = document->find("li.item a").size();
          handedOver[t] = document->find("a");
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(counts[t], static_cast<std::size_t>(t + 1));
    // Selections made on a thread that has ended stay readable.
    EXPECT_EQ(handedOver[t].size(), static_cast<std::size_t>(t + 1));
    EXPECT_EQ(handedOver[t].first().attr("href"), "/0");
  }
}

}  // namespace
}  // namespace lumaro::html
