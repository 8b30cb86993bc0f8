/*
 * Tests the f2m catalogue calls end to end, through the bridge and through the command-line
 * binary. The asynchronous calls answer "ok" at once and later deliver their JSON to the host
 * under the request ID. deliveredFor collects that delivery after waiting for the "catalog" tasks.
 * The command-line test runs the built binary with its home directory and f2m base set in the
 * environment.
 */
#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "catalog/f2m_test_support.h"
#include "core/catalog/f2m.h"
#include "support/fake_host.h"
#include "support/run_command.h"

namespace lumaro::catalog {
namespace {

using test::f2mFixture;
using test::F2MSite;

// Runs one named call through the bridge and answers what it delivered for `requestId`.
std::string deliveredFor(F2MSite& f2m, test::FakeHost& host, const std::string& name,
                         const std::string& args, const std::string& requestId) {
  // The same FakeHost fills both host parameters of the bridge.
  bridge::Bridge bridge(f2m.app(), host, host);
  auto answer = bridge.call(name, args);
  EXPECT_TRUE(answer);
  if (answer) {
    // An asynchronous call's immediate answer is the literal "ok"; its result arrives only through
    // host.delivered.
    EXPECT_EQ(bridge::encodeAnswer(*answer), "\"ok\"");
  }
  // Waiting for the "catalog" tasks makes sure the delivery exists before host.delivered is read
  // under its mutex.
  f2m.app().tasks().waitIdle("catalog");
  std::lock_guard lock(host.mutex);
  // The first delivery with the matching ID is returned, and each call here uses a new ID.
  for (const auto& [id, json] : host.delivered) {
    if (id == requestId) return json;
  }
  ADD_FAILURE() << "nothing delivered for " << requestId;
  return {};
}

TEST(F2MBridgeTest, CatalogueCallsAreBoundInOrderAndDeliverLater) {
  std::vector<std::string_view> names;
  for (const auto& spec : bridge::callTable())
    names.push_back(spec.name);
  // Gives the position of a name, or names.size() when it is absent; the assert below keeps absent
  // names from passing the adjacency checks.
  auto at = [&](std::string_view name) { return std::ranges::find(names, name) - names.begin(); };
  ASSERT_LT(at("vexDetail"), static_cast<long>(names.size()));
  EXPECT_EQ(at("vexBrowse"), at("vexOpenURL") + 1);
  EXPECT_EQ(at("vexSearch"), at("vexBrowse") + 1);
  EXPECT_EQ(at("vexDetail"), at("vexSearch") + 1);
  for (const char* name : {"vexBrowse", "vexSearch", "vexDetail"}) {
    EXPECT_EQ(bridge::findCall(name)->kind, bridge::CallKind::asynchronous) << name;
  }
}

TEST(F2MBridgeTest, BrowseSearchAndDetailThroughTheBridge) {
  F2MSite f2m;
  f2m.site.page("/movies/", f2mFixture("movies.html"));
  f2m.site.page("/genres/drama/", f2mFixture("series.html"));
  f2m.site.page("/series/the-show/", f2mFixture("series-the-show.html"));
  test::FakeHost host;

  // The arguments form a JSON array of request ID, page and genre; page 0 is delivered as page 1.
  auto browse = parseJSON(deliveredFor(f2m, host, "vexBrowse", R"(["r1", 0, "__movies__"])", "r1"));
  ASSERT_TRUE(browse);
  EXPECT_EQ((*browse)["page"], 1);
  EXPECT_EQ((*browse)["total_pages"], 3);
  EXPECT_EQ((*browse)["movies"].size(), 4u);

  // Searching with a genre still leaves "s=show" as the query of the last site request.
  auto search = parseJSON(deliveredFor(f2m, host, "vexSearch", R"(["r2", "show", "drama"])", "r2"));
  ASSERT_TRUE(search);
  EXPECT_EQ((*search)["movies"][0]["id"], "series__the-show");
  EXPECT_EQ(f2m.site.requests().back().query, "s=show");

  std::string detail = deliveredFor(f2m, host, "vexDetail", R"(["r3", "series__the-show"])", "r3");
  EXPECT_NE(detail.find("\"is_series\":true"), std::string::npos);
  // A second request is answered from the cache without reading the site again.
  std::size_t reads = f2m.site.hits("/series/the-show/");
  EXPECT_EQ(deliveredFor(f2m, host, "vexDetail", R"(["r4", "series__the-show"])", "r4"), detail);
  EXPECT_EQ(f2m.site.hits("/series/the-show/"), reads);

  // An empty ID is answered "{}" through the bridge as well.
  EXPECT_EQ(deliveredFor(f2m, host, "vexDetail", R"(["r5", ""])", "r5"), "{}");
}

TEST(F2MBridgeTest, CommandLineBrowsesALoopbackCatalogue) {
  F2MSite f2m;
  f2m.site.page("/movies/", f2mFixture("movies.html"));
  f2m.site.page("/series/", f2mFixture("series.html"));
  test::TempDir home;
  // HOME points at a new temporary directory, and LUMARO_F2M_BASE sends the binary to the loopback
  // site.
  auto result = test::runCommand("HOME=" + test::shellQuote(home.path().string()) +
                                 " LUMARO_F2M_BASE=" + test::shellQuote(f2m.base()) + " " +
                                 LUMARO_CLI_PATH + " vexBrowse r1 1 ''");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto lineBreak = result.out.find('\n');
  ASSERT_NE(lineBreak, std::string::npos);
  // The binary prints "ok" on the first line and the delivered JSON after it, with log lines on
  // stderr.
  EXPECT_EQ(result.out.substr(0, lineBreak), "ok");
  auto answer = parseJSON(result.out.substr(lineBreak + 1));
  ASSERT_TRUE(answer) << result.out;
  EXPECT_EQ((*answer)["movies"].size(), 6u);
  EXPECT_EQ((*answer)["movies"][0]["url"], f2m.base() + "/101/film-one/");
  EXPECT_EQ((*answer)["total_pages"], 5);
  // The stderr log reports the same six items and five pages as the JSON.
  EXPECT_NE(result.err.find("Scraped 6 items (page 1/5)"), std::string::npos);
}

}  // namespace
}  // namespace lumaro::catalog
