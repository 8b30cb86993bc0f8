/*
 * Tests that browseAnswer and searchAnswer, in each of the three catalogue modes, report a site
 * that could not be reached with an "unreachable" error and an empty movies array. A site that
 * answered but listed nothing gives a plain empty listing with no error key. Each test builds a
 * TestContext whose base addresses all point at one place, then switches the mode in the store
 * before each round of calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/answers.h"
#include "core/json/json.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::bridge {
namespace {

app::AppOptions sitesAt(const std::string& base) {
  app::AppOptions options;
  // All seven base entries get the same address, so whichever entry a mode reads from resolves
  // here.
  options.bases = {base, base, base, base, base, base, base};
  return options;
}

struct Mode {
  const char* name;
  bool iran;
  bool anime;
};
constexpr Mode kModes[] = {
    {"default", false, false}, {"Iran", true, false}, {"Anime", false, true}};

void setMode(app::AppContext& app, const Mode& mode) {
  app.store().with([&](store::StoreState& state) {
    state.config.iranMode = mode.iran;
    state.config.animeMode = mode.anime;
  });
}

TEST(CatalogAnswersTest, ListingsOfAnUnreachableSiteSayTheSiteWasNotReached) {
  // The port comes from closedLoopbackPort, so the request fails to connect instead of getting an
  // HTTP reply.
  test::TestContext t(sitesAt("http://127.0.0.1:" + std::to_string(test::closedLoopbackPort())));
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    setMode(t.app(), mode);
    for (const std::string& answer :
         {browseAnswer(t.app(), 2, "", {}), searchAnswer(t.app(), "orbit", "", {})}) {
      auto parsed = parseJSON(answer);
      ASSERT_TRUE(parsed) << answer;
      EXPECT_EQ(parsed->value("error", ""), "unreachable") << answer;
      EXPECT_EQ(parsed->at("movies"), Json::array()) << answer;
    }
  }
}

TEST(CatalogAnswersTest, ListingsThatWereReadCarryNoErrorKeyEvenWhenEmpty) {
  test::TestSite site;
  site.routePrefix("/", [](const test::SiteRequest&) {
    // Every path under "/" gets a page with no articles, so every listing read in every mode comes
    // back empty.
    return test::SiteReply::html("<html><body><p>Nothing here</p></body></html>");
  });
  test::TestContext t(sitesAt(site.baseURL()));
  const std::string empty = R"({"movies":[],"page":1,"total_pages":1})";
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    setMode(t.app(), mode);
    EXPECT_EQ(browseAnswer(t.app(), 1, "", {}), empty);
    EXPECT_EQ(searchAnswer(t.app(), "orbit", "", {}), empty);
  }

  // One listing of two read is a listing, not a failure.
  setMode(t.app(), kModes[0]);
  // Only /series/ now answers 404; every other path still gets the empty page from the prefix
  // route, so the answer must still equal the error-free empty string.
  site.status("/series/", 404);
  EXPECT_EQ(browseAnswer(t.app(), 1, "", {}), empty);
}

}  // namespace
}  // namespace lumaro::bridge
