// A full disk: saves that cannot be written are said to the page with their reason, the files
// already on disk stay whole, and a download that cannot have its space fails before it starts.
#include <gtest/gtest.h>

#include <random>

#include "bridge/bridge.h"
#include "core/downloads/engine.h"
#include "core/store/store_file.h"
#include "support/fake_host.h"
#include "support/small_disk.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro {
namespace {

using namespace std::chrono_literals;

TEST(FullDiskTest, SavesThatCannotBeWrittenAreToldAndTheOldFilesStayWhole) {
  test::TestContext t;
  // Mounts a 256 KiB file system over the home folder, so writes can be made to fail with a full
  // disk.
  test::SmallDisk disk(t.home().path(), 256 << 10);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  t.app().loadStores();
  test::FakeHost host;
  bridge::Bridge bridge(t.app(), host, host);
  const std::string film = (t.home() / "film.mkv").string();
  test::writeFile(film, "film");
  t.app().store().with([&](store::StoreState& s) {
    s.history.append({.ID = "0000000a", .Title = "Film", .Filepath = film});
  });
  // A theme change and a pin saved before the disk fills give settings and history files to
  // compare against later.
  ASSERT_TRUE(bridge.call("vexSettings", R"(["{\"theme\":\"ocean\"}"])"));
  ASSERT_TRUE(bridge.call("vexDownloadAction", R"(["pin", "0000000a", ""])"));
  t.app().writers().flush();
  const std::string settingsBefore = test::readFile(t.app().configPath());
  const std::string historyBefore = test::readFile(t.app().files().history());
  // Drops the notices from those successful saves.
  host.notices.clear();

  disk.fill();
  struct Case {
    const char* call;
    const char* args;
  } cases[] = {
      {"vexSettings", R"(["{\"theme\":\"dark\",\"language\":\"fa\"}"])"},
      {"vexDownloadAction", R"(["unpin", "0000000a", ""])"},
      {"vexFavAction", R"(["add", "", "{\"id\":\"series__x\",\"title\":\"Show\"}"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    host.notices.clear();
    // Each call still answers; the save failure reaches the page only as a notice.
    auto answer = bridge.call(c.call, c.args);
    ASSERT_TRUE(answer);
    // The write happens on flush, so the notice can only be counted after it.
    t.app().writers().flush();
    ASSERT_EQ(host.notices.size(), 1u) << bridge::answerText(*answer);
    Json notice = *parseJSON(host.notices[0]);
    EXPECT_EQ(notice["kind"], "save_failed");
    EXPECT_EQ(notice["code"], "disk_full") << notice.dump();
    EXPECT_TRUE(notice["reason"].is_string());
  }
  // The settings change made Persian the page's language: the last notice says it in Persian.
  EXPECT_EQ(parseJSON(host.notices[0])->at("reason"),
            "\u062f\u06cc\u0633\u06a9 \u067e\u0631 \u0627\u0633\u062a");
  // A failed save leaves the earlier file byte for byte as it was.
  EXPECT_EQ(test::readFile(t.app().configPath()), settingsBefore);
  EXPECT_EQ(test::readFile(t.app().files().history()), historyBefore);
}

TEST(FullDiskTest, ADownloadWhoseSpaceCannotBeTakenFailsBeforeItsRanges) {
  test::TestContext t;
  // A 1 MiB disk cannot hold the 3 MiB film.
  test::SmallDisk disk(t.home().path(), 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  // From 1 MiB up, with four connections, the film is fetched in segments, which need their space
  // before any range is asked for.
  t.app().downloadEngine().segmentedFromBytes = 1 << 20;
  t.app().store().with([](store::StoreState& s) { s.config.connectionsPerDownload = 4; });
  const auto folder = t.home() / "drive" / "Lumaro" / "Drama" / "Movies";
  std::filesystem::create_directories(folder);
  std::string body(3 << 20, '\0');
  // A fixed seed keeps the film the same on every run.
  std::mt19937 random(3);
  for (char& c : body)
    c = static_cast<char>(random());
  test::TestSite site;
  site.reply("/film.mkv", test::SiteReply::text(body, "video/x-matroska"));

  downloads::DownloadItem item;
  item.ID = "0000abcd";
  item.Title = "Film";
  item.URL = site.url("/film.mkv");
  item.Path = (folder / "Film.mkv").string();
  item.Status = downloads::kStatusDownloading;
  item.cancel = std::stop_source();
  // The item is in the downloads map before the transfer, so its status can change there.
  t.app().downloads().with([&](auto& items) { items[item.ID] = item; });
  // Runs on this thread and returns only after the download has ended.
  downloads::doDownload(t.app().downloadServices(), item.cancel.get_token(), {}, item, 0);

  auto row = t.app().downloads().with([](auto& items) { return items.at("0000abcd"); });
  EXPECT_EQ(row.Status, downloads::kStatusFailed);
  ASSERT_TRUE(row.failure);
  EXPECT_EQ(row.failure->code, ErrorCode::disk_full) << row.failure->message;
  // A download that failed for space leaves no part file.
  EXPECT_FALSE(std::filesystem::exists(downloads::partFilePath(item.Path)));
  // Only the first answer was read: no range was asked for.
  for (const auto& request : site.requests())
    EXPECT_FALSE(request.hasHeader("range"));
}

}  // namespace
}  // namespace lumaro
