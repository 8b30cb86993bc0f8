/*
 * Tests how catalogue dispatch picks a reader. Detail IDs are routed by prefix, browse and search
 * follow the store's mode flags, and detail answers are sorted by season, cached by ID and read
 * once. ScriptedReaders stands in for the three site readers and records each call under a mutex,
 * so the concurrency test can share one instance across tasks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "bridge/answers.h"
#include "core/catalog/dispatch.h"
#include "support/test_context.h"

namespace lumaro::catalog {
namespace {

void setModes(app::AppContext& ctx, bool iran, bool anime) {
  ctx.store().with([&](store::StoreState& state) {
    state.config.iranMode = iran;
    state.config.animeMode = anime;
  });
}

// Substring search over every log line collected by the context.
bool logged(const test::TestContext& t, std::string_view text) {
  for (const auto& line : t.logLines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Readers that record what they were asked and answer from the test's script.
struct ScriptedReaders {
  struct Call {
    Source source;
    std::string what;
  };
  // Guards calls, since the readers can be invoked from several task threads at once.
  std::mutex mutex;
  std::vector<Call> calls;
  // The default reply echoes the ID in an otherwise empty Detail; tests replace it to script
  // episodes or failures.
  std::function<Result<Detail>(const std::string&)> detail = [](const std::string& id) {
    Detail d;
    d.ID = id;
    return Result<Detail>(d);
  };

  void record(Source source, std::string what) {
    std::lock_guard lock(mutex);
    calls.push_back({source, std::move(what)});
  }

  // Each lambda captures this and the source, so the returned SiteReader must not outlive its
  // ScriptedReaders.
  SiteReader readerFor(Source source) {
    return SiteReader{
        [this, source](Services&, long long page, const std::string& genre, std::stop_token) {
          record(source, "browse " + std::to_string(page) + " " + genre);
          // Browse echoes the page it received and always reports 7 pages, so the test can see how
          // dispatch adjusted the page number.
          return SourcePage{{Movie{.ID = "m1"}}, page, 7};
        },
        [this, source](Services&, const std::string& query, const std::string& genre,
                       std::stop_token) {
          record(source, "search " + query + " " + genre);
          return SourcePage{{}, 1, 1};
        },
        [this, source](Services&, const std::string& id, std::stop_token) {
          record(source, "detail " + id);
          return detail(id);
        }};
  }

  SiteReaders all() {
    return SiteReaders{readerFor(Source::f2m), readerFor(Source::iran), readerFor(Source::anime)};
  }
};

// Prefixes match case-sensitively at the very start of the ID: "Iran__abc", "xiran__abc",
// "series__" and the empty ID all fall to f2m.
TEST(CatalogDispatchTest, RoutingTable) {
  struct IdCase {
    const char* id;
    Source source;
  } ids[] = {
      {"12345", Source::f2m},      {"series__the-show", Source::f2m},
      {"iran__abc", Source::iran}, {"anime__naruto", Source::anime},
      {"Iran__abc", Source::f2m},  {"xiran__abc", Source::f2m},
      {"", Source::f2m},
  };
  for (const auto& c : ids) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(detailSource(c.id), c.source);
  }

  struct ModeCase {
    bool iran;
    bool anime;
    Source source;
  } modes[] = {
      {false, false, Source::f2m},
      {false, true, Source::anime},
      {true, false, Source::iran},
      {true, true, Source::iran},  // Iran mode wins
  };
  test::TestContext t;
  for (const auto& c : modes) {
    SCOPED_TRACE(std::to_string(c.iran) + std::to_string(c.anime));
    setModes(t.app(), c.iran, c.anime);
    EXPECT_EQ(modeSource(t.app().catalogServices()), c.source);
  }
}

TEST(CatalogDispatchTest, BrowseAndSearchGoToTheModesReader) {
  test::TestContext t;
  ScriptedReaders scripted;
  SiteReaders readers = scripted.all();

  // Page 0 reaches the reader as 1, and calls[1] shows that -5 does too.
  BrowseResult result = browseCatalog(t.app().catalogServices(), 0, "drama", {}, readers);
  EXPECT_EQ(result.Page, 1);
  EXPECT_EQ(result.TotalPages, 7);
  browseCatalog(t.app().catalogServices(), -5, "", {}, readers);

  // With both flags on, browse goes to the Iran reader, as modeSource does.
  setModes(t.app(), true, true);
  browseCatalog(t.app().catalogServices(), 2, "x", {}, readers);
  setModes(t.app(), false, true);
  searchCatalog(t.app().catalogServices(), "q", "g", {}, readers);

  ASSERT_EQ(scripted.calls.size(), 4u);
  EXPECT_EQ(scripted.calls[0].source, Source::f2m);
  EXPECT_EQ(scripted.calls[0].what, "browse 1 drama");
  EXPECT_EQ(scripted.calls[1].what, "browse 1 ");
  EXPECT_EQ(scripted.calls[2].source, Source::iran);
  EXPECT_EQ(scripted.calls[3].source, Source::anime);
  EXPECT_EQ(scripted.calls[3].what, "search q g");
}

TEST(CatalogDispatchTest, DetailIsSortedCachedAndReadOnce) {
  test::TestContext t;
  ScriptedReaders scripted;
  scripted.detail = [](const std::string& id) {
    Detail d;
    d.ID = id;
    d.IsSeries = true;
    d.EpisodeLinks = {{"a", "u1", 2}, {"b", "u2", 1}, {"c", "u3", 2}, {"d", "u4", 1}};
    return Result<Detail>(d);
  };
  SiteReaders readers = scripted.all();

  // An empty ID is answered "{}" without calling any reader.
  EXPECT_EQ(bridge::detailAnswer(t.app(), "", {}, readers), "{}");
  EXPECT_TRUE(scripted.calls.empty());

  std::string first = bridge::detailAnswer(t.app(), "series__s", {}, readers);
  auto parsed = parseJSON(first);
  ASSERT_TRUE(parsed);
  std::string order;
  for (const auto& e : (*parsed)["episode_links"])
    order += e["label"].get<std::string>();
  // The scripted seasons are 2,1,2,1 for a,b,c,d; sorting by season while keeping page order
  // within each season gives "bdac".
  EXPECT_EQ(order, "bdac");
  EXPECT_EQ((*parsed)["id"], "series__s");

  // The second answer comes from the cache: the same text, and still only one reader call.
  EXPECT_EQ(bridge::detailAnswer(t.app(), "series__s", {}, readers), first);
  EXPECT_EQ(scripted.calls.size(), 1u);
  ASSERT_TRUE(t.app().detailCache().get("series__s"));
  // The cache holds the sorted Detail, not the order the reader returned.
  EXPECT_EQ(t.app().detailCache().get("series__s")->EpisodeLinks.front().Label, "b");

  // Titles of another site are read by that site's reader whatever the mode.
  bridge::detailAnswer(t.app(), "anime__one", {}, readers);
  ASSERT_EQ(scripted.calls.size(), 2u);
  EXPECT_EQ(scripted.calls[1].source, Source::anime);
}

TEST(CatalogDispatchTest, FailedDetailIsLoggedAnsweredEmptyAndNotCached) {
  test::TestContext t;
  ScriptedReaders scripted;
  // Dispatch logs "Detail error: " followed by this message.
  scripted.detail = [](const std::string&) -> Result<Detail> { return fail("HTTP 404 for x"); };
  SiteReaders readers = scripted.all();

  EXPECT_EQ(bridge::detailAnswer(t.app(), "77", {}, readers), "{}");
  EXPECT_TRUE(logged(t, "Detail error: HTTP 404 for x"));
  EXPECT_EQ(t.app().detailCache().get("77"), nullptr);
  EXPECT_EQ(bridge::detailAnswer(t.app(), "77", {}, readers), "{}");
  EXPECT_EQ(scripted.calls.size(), 2u);  // tried again
}

TEST(CatalogDispatchTest, ConcurrentRequestsShareTheCacheSafely) {
  test::TestContext t;
  ScriptedReaders scripted;
  SiteReaders readers = scripted.all();
  std::atomic<int> answered = 0;
  // Eight tasks ask for only two IDs, "0" and "1", so several race on the same cache entry.
  for (int i = 0; i < 8; ++i) {
    t.app().tasks().spawn([&, i](std::stop_token) {
      std::string id = std::to_string(i % 2);
      if (bridge::detailAnswer(t.app(), id, {}, readers).find("\"id\":\"" + id + "\"") !=
          std::string::npos) {
        ++answered;
      }
    });
  }
  // Waits for every spawned task before the counter and the cache are checked.
  t.app().tasks().waitIdle();
  EXPECT_EQ(answered, 8);
  EXPECT_TRUE(t.app().detailCache().get("0"));
  EXPECT_TRUE(t.app().detailCache().get("1"));
}

}  // namespace
}  // namespace lumaro::catalog
