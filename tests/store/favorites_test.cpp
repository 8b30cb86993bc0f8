/*
 * Drives the favorites store through bridge::favoritesAnswer with its list, add, check and remove
 * actions, then checks the saved file format, the load rules and the cover fetch. Each test builds
 * a TestContext whose app owns the favorites list, its writer and its background tasks, and
 * answers are compared as exact JSON text. Writers are flushed before the file is read or before a
 * second AppContext loads it, since saves are queued rather than written at once.
 */
#include <gtest/gtest.h>

#include "bridge/answers.h"
#include "core/app/app_context.h"
#include "core/store/favorites.h"
#include "downloads/download_test_support.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::store {
namespace {

using test::readFile;
using test::TestContext;
using test::writeFile;

// Builds an add request, with cover_uri left empty unless a cover address is given.
std::string payload(const std::string& id, const std::string& title,
                    const std::string& cover = "") {
  return toJSON(Json{{"id", id},
                     {"title", title},
                     {"quality", "1080p"},
                     {"is_series", false},
                     {"cover_uri", cover}});
}

std::vector<std::string> listedIds(app::AppContext& app) {
  std::vector<std::string> ids;
  for (const auto& item : Json::parse(bridge::favoritesAnswer(app, "list", "", ""))) {
    ids.push_back(item["id"]);
  }
  return ids;
}

TEST(FavoritesTest, AnswersOrderAndRepeats) {
  TestContext t;
  t.app().loadStores();
  const std::string added = R"({"favorite":true,"status":"ok"})";
  EXPECT_EQ(bridge::favoritesAnswer(t.app(), "list", "", ""), "[]");
  EXPECT_EQ(bridge::favoritesAnswer(t.app(), "add", "", payload("A", "Alpha")), added);
  EXPECT_EQ(bridge::favoritesAnswer(t.app(), "add", "", payload("B", "Beta")), added);
  EXPECT_EQ(bridge::favoritesAnswer(t.app(), "add", "", payload("C", "Gamma")), added);
  EXPECT_EQ(bridge::favoritesAnswer(t.app(), "add", "", payload("A", "Alpha again")), added);
  // Newest adds are listed first, and the repeated add of A answers ok yet keeps A in its first
  // place.
  EXPECT_EQ(listedIds(t.app()), (std::vector<std::string>{"C", "B", "A"}));
  auto list = Json::parse(bridge::favoritesAnswer(t.app(), "list", "", ""));
  EXPECT_EQ(list[2]["title"], "Alpha");  // the first add wins

  EXPECT_EQ(bridge::favoritesAnswer(t.app(), "check", "B", ""), R"({"favorite":true})");
  // Ids are compared case-sensitively.
  EXPECT_EQ(bridge::favoritesAnswer(t.app(), "check", "b", ""), R"({"favorite":false})");
  EXPECT_EQ(bridge::favoritesAnswer(t.app(), "remove", "B", ""),
            R"({"favorite":false,"status":"ok"})");
  // An unknown id gives a not_found error rather than an ok answer.
  EXPECT_EQ(bridge::favoritesAnswer(t.app(), "remove", "nope", ""),
            R"({"error":"no favorite nope","code":"not_found","reason":"Not found"})");
  EXPECT_EQ(listedIds(t.app()), (std::vector<std::string>{"C", "A"}));

  EXPECT_EQ(
      bridge::favoritesAnswer(t.app(), "add", "", "{}"),
      R"({"error":"bad favorite payload","code":"invalid_argument","reason":"The request is not valid"})");
  EXPECT_EQ(
      bridge::favoritesAnswer(t.app(), "add", "", "not json"),
      R"({"error":"bad favorite payload","code":"invalid_argument","reason":"The request is not valid"})");
  // At add, a wrongly typed field refuses the whole payload, unlike loading, which leaves such a
  // field empty and keeps the item.
  EXPECT_EQ(
      bridge::favoritesAnswer(t.app(), "add", "", R"({"id":"D","is_series":"yes"})"),
      R"({"error":"bad favorite payload","code":"invalid_argument","reason":"The request is not valid"})");
  EXPECT_EQ(
      bridge::favoritesAnswer(t.app(), "frob", "A", ""),
      R"({"error":"unknown action","code":"invalid_argument","reason":"The request is not valid"})");

  // The repeated add of A is logged though it changed nothing, while refused requests and the
  // failed remove log nothing.
  EXPECT_EQ(test::logMessages(t),
            (std::vector<std::string>{"Favorite added: Alpha", "Favorite added: Beta",
                                      "Favorite added: Gamma", "Favorite added: Alpha again",
                                      "Favorite removed: B"}));

  // Across a restart: the same list from the file.
  t.app().writers().flush();
  // A second context on the same home reads the file the first one flushed.
  app::AppOptions options;
  options.home = t.home().path();
  app::AppContext restarted(options);
  restarted.loadStores();
  EXPECT_EQ(listedIds(restarted), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(bridge::favoritesAnswer(restarted, "check", "A", ""), R"({"favorite":true})");
}

TEST(FavoritesTest, FileFormatAndLoadRules) {
  TestContext t;
  t.app().favorites().with([](std::vector<FavoriteItem>& list) {
    // Fields in positional order are id, title, quality, is_series, cover, cover_uri and added_at,
    // as the file below shows.
    list.push_back({"7", "Film", "1080p", true, "/c/7.jpg", "", 42});
  });
  (void)store::saveFavorites(t.app().favorites(), t.app().writers().favorites).wait();
  // Two-space indented array, keys in field order, no trailing newline.
  EXPECT_EQ(readFile(t.app().files().favorites()),
            "[\n  {\n    \"id\": \"7\",\n    \"title\": \"Film\",\n    \"quality\": \"1080p\",\n"
            "    \"is_series\": true,\n    \"cover\": \"/c/7.jpg\",\n    \"cover_uri\": \"\",\n"
            "    \"added_at\": 42\n  }\n]");

  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> ids;
  } cases[] = {
      {"null", "null", {}},
      {"empty", "[]", {}},
      {"byte-order mark", "\xEF\xBB\xBF[{\"id\":\"a\"}]", {"a"}},
      {"wrong type left empty, rest loads",
       R"([{"id":"a","added_at":"x"},{"id":"b","is_series":1}])",
       {"a", "b"}},
      {"not JSON", "[{", {}},
      {"unknown keys ignored, repeats kept", R"([{"id":"a","x":1},{"id":"a"}])", {"a", "a"}},
  };
  // All cases share one context, and the first expects an empty list right after the saved item,
  // so each load replaces the list instead of adding to it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(t.app().files().favorites(), c.file);
    store::loadFavorites(t.app().favorites(), t.app().files().favorites());
    std::vector<std::string> ids;
    for (const auto& item : t.app().favorites().copy())
      ids.push_back(item.ID);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST(FavoritesTest, CoverIsFetchedOfflineAndTheFileNeverHoldsTheRemoteAddress) {
  test::TestSite site;
  site.reply("/poster.PNG", test::SiteReply::text("PNGDATA", "image/png"));
  TestContext t;
  t.app().loadStores();
  // The address carries a query and an upper-case extension, yet the stored cover below ends in
  // .png.
  const std::string remote = site.url("/poster.PNG") + "?w=300";
  bridge::favoritesAnswer(t.app(), "add", "", payload("series__x", "Show", remote));
  t.app().writers().flush();
  // Checked before waiting for the fetch: even then the file holds no part of the remote address.
  EXPECT_EQ(readFile(t.app().files().favorites()).find("poster"), std::string::npos);
  ASSERT_TRUE(t.app().tasks().waitIdleFor(std::chrono::seconds(20), "cover"));
  t.app().writers().flush();

  auto list = Json::parse(bridge::favoritesAnswer(t.app(), "list", "", ""));
  ASSERT_EQ(list.size(), 1u);
  // The cover is stored under the home folder, named by the favorite id.
  const std::string coverPath = (t.home() / ".lumaro_covers" / "series__x.png").string();
  EXPECT_EQ(list[0]["cover"], coverPath);
  // The list answer inlines the fetched bytes as a base64 data URI, while the file keeps only the
  // local path.
  EXPECT_EQ(list[0]["cover_uri"], "data:image/png;base64,UE5HREFUQQ==");
  EXPECT_EQ(readFile(coverPath), "PNGDATA");
  std::string file = readFile(t.app().files().favorites());
  EXPECT_NE(file.find(coverPath), std::string::npos);
  EXPECT_EQ(file.find("poster"), std::string::npos);
  EXPECT_EQ(file.find("base64"), std::string::npos);

  // A repeated add starts no second fetch.
  bridge::favoritesAnswer(t.app(), "add", "", payload("series__x", "Show", remote));
  ASSERT_TRUE(t.app().tasks().waitIdleFor(std::chrono::seconds(20), "cover"));
  // One hit across both adds shows that the second add for the same id fetched nothing.
  EXPECT_EQ(site.hits("/poster.PNG"), 1u);
}

}  // namespace
}  // namespace lumaro::store
