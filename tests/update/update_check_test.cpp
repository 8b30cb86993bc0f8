/*
 * Tests the update check: comparing versions, reading a version out of an HTML page or a JSON
 * catalogue, and the whole check run against a loopback test site. UpdateSite points the app's
 * update base at that site, so each test serves the page at /app and the catalogue at
 * /api/content, then reads the site's hit counts and recorded requests. The cases show that the
 * page is read first and the catalogue is asked only when the page gives no version, that one
 * deadline spans both requests, and that the bridge call answers at once and delivers the record
 * later.
 */
#include "core/update/update_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/answers.h"
#include "bridge/bridge.h"
#include "support/fake_host.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::update {
namespace {

using namespace std::chrono_literals;
using test::SiteReply;
using test::TestSite;

// A context whose maker's site is the loopback test site.
struct UpdateSite {
  TestSite site;
  // The options come from a lambda run in the member initializer. This works because site is
  // declared above t, so the site already exists when baseURL is read.
  test::TestContext t{[this] {
    app::AppOptions options;
    options.bases.updateSiteBase = site.baseURL();
    return options;
  }()};
  app::AppContext& app() { return t.app(); }

  void versionPage(const std::string& html) { site.page("/app", html); }
  void catalogue(const std::string& json) {
    site.reply("/api/content", SiteReply::text(json, "application/json"));
  }
};

// True if any captured log line ends with the given text followed by a line break.
bool logged(const test::TestContext& t, std::string_view text) {
  auto lines = t.logLines();
  // Each line is the time, the text and a line break.
  std::string tail = std::string(text) + "\n";
  return std::ranges::any_of(lines, [&](const std::string& l) { return l.ends_with(tail); });
}

TEST(UpdateVersionsTest, CompareVersions) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"3.10", "3.4", 1},
      {"3.4.0", "3.4", 0},
      {"3.4.1", "3.4", 1},
      {"3.3.9", "3.4", -1},
      {"3.4", "3.4", 0},
      {"4", "3.99", 1},
      {"3.rc1", "3.0", 0},
      {"3.4rc", "3.4", -1},
      {" 3 . 5 ", "3.5", 0},
      {"", "0", 0},
      {"3.4", "3.10", -1},
      {"3..4", "3.0.4", 0},
      {"99999999999999999999", "0", 0},
  };
  // Each pair is checked both ways, so {"3.10", "3.4", 1} also demands -1 for 3.4 against 3.10.
  // The table fixes the rules: parts compare as numbers, missing or empty parts equal zero, and a
  // letters-only part, an empty string and an over-long number all compare equal to 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compareVersions(c.a, c.b), c.want);
    EXPECT_EQ(compareVersions(c.b, c.a), -c.want);
  }
}

TEST(UpdateVersionsTest, VersionSpanOfThePage) {
  struct Case {
    const char* page;
    const char* want;
  } cases[] = {
      {R"(<span class="badge version big">v3.5.1</span>)", "3.5.1"},
      {R"(<SPAN CLASS='VERSION'> V 3.6 </SPAN>)", "3.6"},
      {R"(<span id="x" class = "app-version" data-x="1">3.7</span>)", "3.7"},
      {R"(<span class="appversion">3.8</span>)", ""},
      {R"(<span class="versions">3.8</span>)", ""},
      {R"(<div class="version">3.9</div>)", ""},
      {R"(<span class="version">beta</span>)", ""},
      {R"(<span class="version">12</span> <span class="version">13</span>)", "12"},
      {"no span at all", ""},
  };
  // The cases show that only a span element counts, that its class list must hold the word version
  // or app-version (case ignored), that a leading v and spaces are dropped, that a non-numeric
  // text gives nothing, and that the first of two matching spans wins.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(versionInPage(c.page), c.want);
  }
}

TEST(UpdateVersionsTest, CatalogueAnswers) {
  struct Case {
    const char* body;
    const char* version;  // nullptr: an error is expected
    const char* error;
  } cases[] = {
      {R"({"apps":[{"id":"other","version":"9"},{"id":"lumaro","version":" 3.5 "}]})", "3.5", ""},
      {R"({"APPS":[{"ID":"lumaro","Version":"3.6"}],"extra":1})", "3.6", ""},
      {R"({"apps":[{"id":"lumaro","version":""},{"id":"lumaro","version":"4.0"}]})", nullptr,
       R"(update check: no version listed for "lumaro")"},
      {R"({"apps":[{"id":"Lumaro","version":"4.0"}]})", nullptr,
       R"(update check: "lumaro" not found in catalogue)"},
      {R"({})", nullptr, R"(update check: "lumaro" not found in catalogue)"},
      {R"(<html>)", nullptr, "update check: bad catalogue: "},
      {R"({"apps":{"id":"lumaro"}})", nullptr, "update check: bad catalogue: "},
      {R"({"apps":[{"id":"lumaro","version":3.5}]})", nullptr, "update check: bad catalogue: "},
      {R"([1,2])", nullptr, "update check: bad catalogue: "},
  };
  // Keys match regardless of case, but the id value must be exactly lumaro. An empty version on a
  // matching entry is an error even when a later entry lists one. Bad-catalogue errors are checked
  // by prefix only, since the parser's own message follows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto got = versionInCatalogue(c.body);
    if (c.version) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, c.version);
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().message.starts_with(c.error)) << got.error().message;
    }
  }
}

TEST(UpdateCheckTest, NewerVersionFromTheUpdatePage) {
  UpdateSite s;
  s.versionPage(R"(<html><body><span class="version">v3.10</span></body></html>)");
  UpdateInfo info = checkForUpdate(s.app().updateServices());
  EXPECT_TRUE(info.UpdateNeeded);
  EXPECT_EQ(info.LatestVersion, "3.10");
  EXPECT_EQ(info.CurrentVersion, "3.4");
  EXPECT_EQ(info.URL, s.site.baseURL() + "/app?id=lumaro");
  // The page alone settles the check here, so the catalogue is never requested. The first request
  // carries the product id query and fixed user-agent and accept headers.
  EXPECT_EQ(s.site.hits("/api/content"), 0u);
  auto request = s.site.requests().at(0);
  EXPECT_EQ(request.query, "id=lumaro");
  EXPECT_EQ(request.header("user-agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Lumaro");
  EXPECT_EQ(request.header("accept"), "text/html,application/json,*/*");
  EXPECT_TRUE(logged(s.t, "CheckForUpdate: current=3.4 latest=3.10 updateNeeded=true"));
  EXPECT_EQ(bridge::updateInfoJSON(info),
            R"({"updateNeeded":true,"currentVersion":"3.4","latestVersion":)"
            R"("3.10","url":")" +
                s.site.baseURL() + R"(/app?id=lumaro"})");
}

TEST(UpdateCheckTest, CatalogueDecidesWhenThePageGivesNothing) {
  struct Case {
    const char* name;
    std::function<void(UpdateSite&)> setUp;
  } cases[] = {
      {"page 404", [](UpdateSite& s) { s.site.status("/app", 404); }},
      {"page without span", [](UpdateSite& s) { s.versionPage("<p>Lumaro 9.9</p>"); }},
      {"span past the 2 MiB cut",
       [](UpdateSite& s) {
         // The span starts 10 bytes before the kMaxUpdateBody cut, so the body read is cut off
         // inside the tag and the page yields no version.
         s.versionPage(std::string(kMaxUpdateBody - 10, ' ') +
                       R"(<span class="version">9.0</span>)");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateSite s;
    c.setUp(s);
    // 3.4.0 equals the current 3.4, so no update is needed and the record carries no error.
    s.catalogue(R"({"apps":[{"id":"lumaro","version":"3.4.0"}]})");
    UpdateInfo info = checkForUpdate(s.app().updateServices());
    EXPECT_FALSE(info.UpdateNeeded);
    EXPECT_EQ(info.LatestVersion, "3.4.0");
    EXPECT_EQ(info.Error, "");
    EXPECT_EQ(s.site.hits("/api/content"), 1u);
    EXPECT_TRUE(logged(s.t, "CheckForUpdate: current=3.4 latest=3.4.0 updateNeeded=false"));
    // Checks that the key is absent from the JSON, not merely empty.
    EXPECT_EQ(bridge::updateInfoJSON(info).find("\"error\""), std::string::npos);
  }
}

TEST(UpdateCheckTest, RedirectedUpdatePageIsRead) {
  UpdateSite s;
  s.site.reply("/app", SiteReply::redirectTo("/moved"));
  s.site.page("/moved", R"(<span class="version">3.4.1</span>)");
  UpdateInfo info = checkForUpdate(s.app().updateServices());
  EXPECT_TRUE(info.UpdateNeeded);
  EXPECT_EQ(info.LatestVersion, "3.4.1");
}

TEST(UpdateCheckTest, FailuresReportTheCatalogueError) {
  struct Case {
    const char* name;
    std::function<void(UpdateSite&)> setUp;
    std::function<std::string(UpdateSite&)> error;
  } cases[] = {
      {"catalogue status", [](UpdateSite& s) { s.site.status("/api/content", 503); },
       [](UpdateSite& s) {
         return "update check: GET " + s.site.baseURL() + "/api/content: HTTP 503";
       }},
      {"product missing", [](UpdateSite& s) { s.catalogue(R"({"apps":[]})"); },
       [](UpdateSite&) { return std::string(R"(update check: "lumaro" not found in catalogue)"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateSite s;
    // The page always fails with 500 here, so the error reported is the catalogue's, never the
    // page's.
    s.site.status("/app", 500);
    c.setUp(s);
    UpdateInfo info = checkForUpdate(s.app().updateServices());
    std::string error = c.error(s);
    EXPECT_FALSE(info.UpdateNeeded);
    EXPECT_EQ(info.LatestVersion, "");
    EXPECT_EQ(info.Error, error);
    EXPECT_TRUE(logged(s.t, "CheckForUpdate: " + error));
    auto json = parseJSON(bridge::updateInfoJSON(info));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["error"], error);
  }
}

TEST(UpdateCheckTest, OneDeadlineCoversBothSources) {
  UpdateSite s;
  // Both answers trickle in far slower than the check may take.
  SiteReply slow = SiteReply::html(std::string(64, 'x'));
  // Each answer arrives one byte per 200 ms piece.
  slow.pieceSize = 1;
  slow.pieceDelay = 200ms;
  s.site.reply("/app", slow);
  s.site.reply("/api/content", slow);
  auto started = std::chrono::steady_clock::now();
  // 600 ms is the single deadline for the whole check.
  UpdateInfo info = checkForUpdate(s.app().updateServices(), 600ms);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(info.UpdateNeeded);
  EXPECT_TRUE(info.Error.starts_with("update check: GET ")) << info.Error;
  EXPECT_NE(info.Error.find("deadline"), std::string::npos) << info.Error;
  // The page read used up the whole deadline, so the catalogue was never asked.
  EXPECT_EQ(s.site.hits("/api/content"), 0u);
  EXPECT_LT(took, 6s);  // far below the 12.8 s both slow answers would need
}

TEST(UpdateCheckTest, NamedCallDeliversTheRecord) {
  UpdateSite s;
  s.versionPage(R"(<span class="version">3.3.9</span>)");
  test::FakeHost host;
  bridge::Bridge bridge(s.app(), host, host);
  // The call answers ok at once. The check runs as a background task, and its record reaches the
  // host through deliver under request id u1.
  auto answer = bridge.call("vexCheckUpdate", R"(["u1"])");
  ASSERT_TRUE(answer);
  EXPECT_EQ(bridge::encodeAnswer(*answer), R"("ok")");
  // waitIdle lets that task finish. The host mutex is then held while reading delivered, because
  // deliver writes it under the same lock.
  s.app().tasks().waitIdle();
  std::lock_guard lock(host.mutex);
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].first, "u1");
  auto json = parseJSON(host.delivered[0].second);
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["updateNeeded"], false);
  EXPECT_EQ((*json)["latestVersion"], "3.3.9");

  // Bound right before the subtitle picker, after the window and catalogue calls.
  std::vector<std::string_view> names;
  // Compares positions in the call table, so adding or moving a call that breaks the order stated
  // above fails the test.
  for (const auto& spec : bridge::callTable())
    names.push_back(spec.name);
  auto at = [&](std::string_view name) { return std::ranges::find(names, name) - names.begin(); };
  EXPECT_EQ(at("vexPickSubtitle"), at("vexCheckUpdate") + 1);
  EXPECT_LT(at("vexOpenURL"), at("vexCheckUpdate"));
}

}  // namespace
}  // namespace lumaro::update
