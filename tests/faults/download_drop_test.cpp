// Downloads through the real start and retry actions against a loopback site that drops the
// connection at many random offsets: every retry resumes where the last one broke off, and the
// finished file is byte-identical to the served one.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bridge/answers.h"
#include "core/app/app_context.h"
#include "core/downloads/actions.h"
#include "core/downloads/records.h"
#include "faults/fault_seed.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::downloads {
namespace {

using namespace std::chrono_literals;
using test::SiteReply;
using test::SiteRequest;

// Where a "bytes=N-" request starts; 0 without one.
std::size_t rangeStart(const SiteRequest& request) {
  std::string range = request.header("range");
  std::size_t start = 0;
  if (range.starts_with("bytes=")) {
    std::from_chars(range.data() + 6, range.data() + range.size(), start);
  }
  return start;
}

TEST(DownloadFaultTest, FiftyDroppedConnectionsStillEndInAByteIdenticalFile) {
  constexpr std::size_t kDrops = 50;
  const std::uint32_t seed = test::faultSeed("DownloadFaultTest");
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  std::string body(3 * 1048576 + 17, '\0');
  for (char& c : body)
    c = static_cast<char>(random());
  // Offsets where a reply is cut, each used once, in the order a resuming client meets them.
  std::set<std::size_t> cuts;
  std::uniform_int_distribution<std::size_t> anywhere(1, body.size() - 1);
  while (cuts.size() < kDrops)
    cuts.insert(anywhere(random));

  test::TestSite site;
  std::mutex mutex;
  std::vector<std::size_t> starts;   // where each request began
  std::vector<std::size_t> dropped;  // where each cut reply ended
  site.route("/film.mkv", [&](const SiteRequest& request) {
    SiteReply reply = SiteReply::text(body, "video/x-matroska");
    std::size_t start = rangeStart(request);
    std::lock_guard lock(mutex);
    starts.push_back(start);
    auto next = cuts.upper_bound(start);
    if (next != cuts.end()) {
      reply.dropAfter = *next - start;
      dropped.push_back(*next);
      cuts.erase(next);
    }
    return reply;
  });

  test::TestContext t;
  t.app().loadStores();
  const auto drive = t.home() / "drive";
  t.app().store().with([&](store::StoreState& s) { s.config.downloadDrive = drive.string(); });
  auto noOpen = [](const std::string&) {};
  // A direct link of a title that is not cached: no detail is read, the link is downloaded.
  bridge::downloadActionAnswer(t.app(), "start", "series__drops", site.url("/film.mkv"), noOpen);
  ASSERT_TRUE(t.app().tasks().waitIdleFor(30s, "download"));

  std::size_t retries = 0;
  for (;; ++retries) {
    auto failed = t.app().downloads().with([](const std::map<std::string, DownloadItem>& items) {
      std::vector<std::string> ids;
      for (const auto& [id, item] : items)
        if (item.Status == kStatusFailed) ids.push_back(id);
      return ids;
    });
    if (failed.empty() || retries > kDrops + 5) break;
    ASSERT_EQ(failed.size(), 1u);
    bridge::downloadActionAnswer(t.app(), "retry", failed[0], "", noOpen);
    ASSERT_TRUE(t.app().tasks().waitIdleFor(30s, "download"));
  }

  EXPECT_EQ(retries, kDrops);
  EXPECT_TRUE(t.app().downloads().with([](const auto& items) { return items.empty(); }));
  auto history = t.app().store().with([](const store::StoreState& s) { return s.history.items; });
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(history[0].Filepath.starts_with((drive / "Lumaro").string()));
  std::string written = test::readFile(history[0].Filepath);
  ASSERT_EQ(written.size(), body.size());
  EXPECT_TRUE(written == body) << "the file differs from the served body";
  // Every request after the first resumed exactly where the previous one broke off.
  std::lock_guard lock(mutex);
  ASSERT_EQ(starts.size(), kDrops + 1);
  ASSERT_EQ(dropped.size(), kDrops);
  EXPECT_EQ(starts[0], 0u);
  for (std::size_t i = 0; i < kDrops; ++i)
    EXPECT_EQ(starts[i + 1], dropped[i]) << "request " << i + 1;
}

}  // namespace
}  // namespace lumaro::downloads
