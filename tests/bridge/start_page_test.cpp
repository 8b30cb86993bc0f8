/*
 * Tests startPage, which takes page markup and the stored config and returns the markup with the
 * chosen theme and language set, plus the --bg colour that theme declares. The table covers a
 * defined theme, a right-to-left language, an injected unknown theme and a theme without a
 * background. A second test shows that markup with no themed body is returned unchanged.
 */
#include "bridge/start_page.h"

#include <gtest/gtest.h>

namespace lumaro::bridge {
namespace {

// The ocean block lists --bg-2 before --bg, so expecting #0a1f2e shows --bg-2 is not taken for
// --bg; the <p> text repeats the attribute pattern outside any tag.
const char* const kPage =
    "<!DOCTYPE html>\n<html lang=\"en\" dir=\"ltr\">\n<head><style>\n"
    "body[data-theme=\"kestra\"] {\n  --bg: #120406; --bg-2: #1c0708;\n}\n"
    "body[data-theme=\"ocean\"] {\n  --bg-2: #0f2b3d; --bg: #0a1f2e;\n}\n"
    "body[data-theme=\"plain\"] { --text: #fff; }\n"
    "</style></head>\n<body data-theme=\"kestra\">\n<p>body[data-theme=\"x\"]</p></body></html>";

TEST(StartPage, ChosenThemeAndLanguageAreInTheFirstMarkup) {
  struct Case {
    const char* what;
    std::string theme, language;
    std::string body, html, background;
  } cases[] = {
      {"a theme the page defines", "ocean", "en", "<body data-theme=\"ocean\">",
       "<html lang=\"en\" dir=\"ltr\">", "#0a1f2e"},
      {"Persian reads right to left from the start", "kestra", "fa", "<body data-theme=\"kestra\">",
       "<html lang=\"fa\" dir=\"rtl\">", "#120406"},
      {"an unknown theme keeps the page's default", "\"><script>", "en",
       "<body data-theme=\"kestra\">", "<html lang=\"en\" dir=\"ltr\">", "#120406"},
      {"a theme without a background colour", "plain", "en", "<body data-theme=\"plain\">",
       "<html lang=\"en\" dir=\"ltr\">", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store::Config config;
    config.theme = c.theme;
    config.language = c.language;
    StartPage page = startPage(kPage, config);
    EXPECT_NE(page.html.find(c.body), std::string::npos);
    EXPECT_NE(page.html.find(c.html), std::string::npos);
    EXPECT_EQ(page.background, c.background);
    // The injected theme text must never reach the output, so an unknown theme is dropped, not
    // written into the attribute.
    EXPECT_EQ(page.html.find("<script>"), std::string::npos);
    // Only the body tag may change size: "en"/"fa" and "ltr"/"rtl" are equal lengths, so for
    // "ocean" the page shrinks by one byte, matching the shorter tag.
    EXPECT_EQ(page.html.size() - std::string_view(kPage).size(),
              c.body.size() - std::string_view("<body data-theme=\"kestra\">").size());
  }
}

TEST(StartPage, PageWithoutAThemeAttributeIsShownAsItIs) {
  store::Config config;
  config.theme = "ocean";
  StartPage page = startPage("<html><body>x</body></html>", config);
  EXPECT_EQ(page.html, "<html><body>x</body></html>");
  EXPECT_EQ(page.background, "");
}

}  // namespace
}  // namespace lumaro::bridge
