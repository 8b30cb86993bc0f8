/*
 * Checks the page template renderer against templates held in a map: text escaping, sections over
 * lists and flags, inverted sections, partials, the dropping of lines that hold only a section
 * tag, and error messages naming each fault. The `render` helper hands `renderTemplate` a lookup
 * callback that returns no value for an unknown name, and that is how missing partials show up. A
 * last test checks that each template file on disk matches its embedded copy byte for byte.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "embedded_templates.h"
#include "page_template.h"
#include "support/temp_dir.h"

namespace lumaro::demo {
namespace {

// Renders `main` over a set of templates held in memory.
std::expected<std::string, std::string> render(std::map<std::string, std::string> templates,
                                               const Fields& fields) {
  // The callback returns views into the map's values, so the map must outlive the call; it does,
  // because it is `render`'s by-value parameter.
  return renderTemplate("main", fields, [&templates](std::string_view name) {
    auto it = templates.find(std::string(name));
    return it == templates.end() ? std::nullopt : std::optional<std::string_view>(it->second);
  });
}

// One field set serves every case: "site" is set at the top level and in the second entry of
// "items", which shows lookup going from the entry outward; "none" is an empty list and "on" a
// flag.
TEST(PageTemplateTest, FillsTextsSectionsAndPartials) {
  Fields fields;
  fields.text("title", "Tom & \"Jerry\" <b>")
      .text("site", "outer")
      .list("items", {Fields().text("name", "a"), Fields().text("name", "b").text("site", "inner")})
      .list("none", {})
      .flag("on", true);
  struct Case {
    const char* name;
    std::map<std::string, std::string> templates;
    std::string expected;
  } cases[] = {
      {"a text is escaped",
       {{"main", "<h1>{{title}}</h1>"}},
       "<h1>Tom &amp; &quot;Jerry&quot; &lt;b&gt;</h1>"},
      {"spaces inside a tag are allowed",
       {{"main", "{{ title }}"}},
       "Tom &amp; &quot;Jerry&quot; &lt;b&gt;"},
      {"an entry's name hides the outer one; others come from outside",
       {{"main", "{{#items}}[{{name}} {{site}}]{{/items}}"}},
       "[a outer][b inner]"},
      {"an inverted section shows only for an empty list",
       {{"main", "{{^none}}empty{{/none}}{{^items}}never{{/items}}{{#none}}never{{/none}}"}},
       "empty"},
      {"a flag shows its section once", {{"main", "{{#on}}yes{{/on}}"}}, "yes"},
      {"section tags alone on their lines leave no lines behind",
       {{"main", "<ul>\n  {{#items}}\n  <li>{{name}}</li>\n  {{/items}}\n</ul>\n"}},
       "<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>\n"},
      {"a tag sharing its line with text keeps the line",
       {{"main", "x {{#on}}\ny{{/on}} z\n"}},
       "x \ny z\n"},
      {"a partial alone on its line stands in for the line",
       {{"main", "<p>\n{{>part}}\n</p>"}, {"part", "{{site}}\n"}},
       "<p>\nouter\n</p>"},
      {"a partial inside a section sees the entry",
       {{"main", "{{#items}}{{>part}}{{/items}}"}, {"part", "{{name}},"}},
       "a,b,"},
      {"a section tag on the last line, without a line break",
       {{"main", "a\n{{#on}}\nb\n{{/on}}"}},
       "a\nb\n"},
  };
  // `ASSERT_TRUE` inside the loop ends the whole test at the first case that fails to render, so
  // later cases are not run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto html = render(c.templates, fields);
    ASSERT_TRUE(html) << html.error();
    EXPECT_EQ(*html, c.expected);
  }
}

// Each case checks only that the error contains a fragment, so the rest of the wording may change;
// "items" has one empty entry, so using it as text is the fault tested, not a lack of entries.
TEST(PageTemplateTest, FaultsOfATemplateAreErrorsNamingThem) {
  Fields fields;
  fields.text("title", "x").list("items", {Fields()});
  struct Case {
    std::map<std::string, std::string> templates;
    const char* messagePart;
  } cases[] = {
      {{{"main", "{{missing}}"}}, "no text missing"},
      {{{"main", "{{items}}"}}, "no text items"},
      {{{"main", "{{#title}}{{/title}}"}}, "no list title"},
      {{{"main", "{{#items}}open"}}, "section items is not closed"},
      {{{"main", "{{#items}}{{/other}}"}}, "{{/other}} closes no open section"},
      {{{"main", "{{/items}}"}}, "{{/items}} closes no open section"},
      {{{"main", "{{title"}}, "a tag is not closed"},
      {{{"main", "{{}}"}}, "a tag without a name"},
      {{{"main", "{{>absent}}"}}, "no template absent"},
      {{{"main", "{{>main}}"}}, "templates include each other"},
      {{{"main", "{{>part}}"}, {"part", "{{nothing}}"}}, "part: no text nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.messagePart);
    auto html = render(c.templates, fields);
    // The streamed `*html` is evaluated only when the assertion fails, that is, when a value is
    // present.
    ASSERT_FALSE(html) << *html;
    EXPECT_NE(html.error().find(c.messagePart), std::string::npos) << html.error();
  }
}

// Walks the source templates folder, whose path is built from the `LUMARO_SOURCE_DIR` macro, and
// compares each file with the embedded template of the same file name.
TEST(PageTemplateTest, EveryTemplateFileIsEmbeddedByteForByte) {
  const std::filesystem::path folder =
      std::filesystem::path(LUMARO_SOURCE_DIR) / "tools" / "demo-site" / "templates";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    auto embedded = embeddedTemplate(entry.path().filename().string());
    ASSERT_TRUE(embedded);
    EXPECT_EQ(std::string(*embedded), test::readFile(entry.path()));
    ++files;
  }
  // Guards against an empty folder, which would let the loop pass without checking anything.
  EXPECT_GT(files, 0);
  // A name with no file gives an empty result rather than an empty template.
  EXPECT_FALSE(embeddedTemplate("absent.html"));
}

}  // namespace
}  // namespace lumaro::demo
