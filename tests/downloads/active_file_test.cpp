/*
 * Checks how the active downloads file is written and read back when the program starts. Each test
 * fills the downloads map of a TestContext and saves it with saveActiveDownloads, waiting for the
 * save. It then builds a second AppContext over the same home folder and inspects what loadStores
 * produced. Rows come back failed, with progress taken from what is on disk. Rows already whole at
 * their final path move into the history, and entries with a foreign id, link, path or malformed
 * ranges are dropped or stripped.
 */
#include <gtest/gtest.h>

#include "core/app/app_context.h"
#include "core/downloads/active_file.h"
#include "core/downloads/engine.h"
#include "core/store/history.h"
#include "support/test_context.h"

namespace lumaro::downloads {
namespace {

using test::readFile;
using test::TestContext;
using test::writeFile;

// Copies the whole map while holding the downloads lock, so later assertions look at a snapshot no
// other thread can change.
std::map<std::string, DownloadItem> activeOf(app::AppContext& app) {
  return app.downloads().with([](const auto& items) { return items; });
}

// A context over the same home folder, started the way the program starts.
std::unique_ptr<app::AppContext> restart(const TestContext& t) {
  app::AppOptions options;
  options.home = t.home().path();
  // A sink that drops every line, so the restarted context logs nowhere.
  options.logSink = [](std::string_view) {};
  auto app = std::make_unique<app::AppContext>(std::move(options));
  // Nothing reads the saved files until this call; without it the new context starts with an empty
  // map and history.
  app->loadStores();
  return app;
}

TEST(ActiveDownloadsFileTest, DownloadsOfAClosedProgramComeBackAsFailedRows) {
  TestContext t;
  // A Lumaro/<category>/Movies folder under the home, a layout the loader accepts;
  // LoadingFilesOfEveryShape shows paths outside such layouts rejected.
  const auto folder = t.home() / "drive" / "Lumaro" / "Drama" / "Movies";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(t.app().files().covers());
  // A cover inside the covers folder is kept after the restart, unlike the failed row's cover
  // placed elsewhere.
  const std::string cover = (t.app().files().covers() / "tt1.png").string();
  writeFile(cover, "PNG");
  const std::string finishedFile = (folder / "Done.mkv").string();
  writeFile(finishedFile, "whole");

  DownloadItem running;
  running.ID = "0000abcd";
  running.Title = "Film 1080p Sub [Lumaro]";
  running.URL = "https://dl.example/film.mkv";
  running.Path = (folder / "Film 1080p Sub [Lumaro].mkv").string();
  running.Status = kStatusDownloading;
  // A live stop source, so the check after the restart can show that the reloaded row gets none.
  running.cancel = std::stop_source();
  running.TotalSize = 200;
  running.Downloaded = 150;  // the last checkpoint; the partial file says more
  running.pageURL = "https://site.example/film/7";
  running.movieID = "tt1";
  running.coverURL = "https://img.example/tt1.jpg";
  running.Cover = cover;
  running.startedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1765662837));
  running.etag = "\"v1\"";
  running.lastModified = "Mon, 14 Dec 2026 08:00:00 GMT";
  // The partial file holds 160 bytes, ten more than the checkpoint, so the reloaded Downloaded
  // must come from the file (160), not from the saved 150.
  writeFile(running.Path, std::string(160, 'x'));

  // Copies every field of the running row, so only the ID, path, status and cover tell the two
  // apart.
  DownloadItem failed = running;
  failed.ID = "00001111";
  failed.Path = (folder / "Gone.mp4").string();  // its partial file was removed by hand
  failed.Status = kStatusFailed;
  failed.Cover = (t.home() / "elsewhere.png").string();  // not a file of the covers folder

  // Whole at its final path and already in the history, so the restart drops it from the active
  // rows instead of resuming it.
  DownloadItem finished = running;
  finished.ID = "00002222";
  finished.Path = finishedFile;
  // Writes the rows straight into the map, bypassing the start action, so saveActiveDownloads sees
  // exactly these three.
  t.app().downloads().with([&](auto& items) {
    for (const DownloadItem* item : {&running, &failed, &finished})
      items[item->ID] = *item;
  });
  (void)saveActiveDownloads(t.app().downloadServices()).wait();
  // The download finished and the program died before the active file was written again.
  store::HistoryItem entry;
  entry.ID = finished.ID;
  entry.Filepath = finishedFile;
  // The history entry has the same ID as the finished row; it is saved and waited on before the
  // restart reads it.
  t.app().store().with([&](store::StoreState& s) { s.history.append(entry); });
  (void)store::saveHistory(t.app().store(), t.app().writers().history).wait();

  // The file is a JSON array with one object per row, in the map's ID order.
  auto file = Json::parse(readFile(t.app().files().activeDownloads()));
  ASSERT_EQ(file.size(), 3u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : file[0].items())
    keys.push_back(key);
  // The key order is fixed, and no status key is written, so a reloaded row cannot keep the status
  // it had when saved.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "title", "url", "path", "page_url", "movie_id",
                                      "cover_url", "cover_file", "total_size", "downloaded_bytes",
                                      "started_at", "etag", "last_modified"}));
  // startedAt is stored in nanoseconds: 1765662837 s × 10^9 gives 1765662837000000000.
  EXPECT_EQ(file[0]["started_at"], 1765662837000000000);

  auto app = restart(t);
  auto items = activeOf(*app);
  // Two rows, not three, because the finished row went to the history.
  ASSERT_EQ(items.size(), 2u);
  const DownloadItem& back = items.at(running.ID);
  // Failed because no status was stored; a download of a closed program is no longer running.
  EXPECT_EQ(back.Status, kStatusFailed);
  // No stop source is attached to a reloaded row, so nothing can be cancelled until it is started
  // again.
  EXPECT_FALSE(back.cancel.stop_possible());
  EXPECT_EQ(back.Title, running.Title);
  EXPECT_EQ(back.URL, running.URL);
  EXPECT_EQ(back.Path, running.Path);
  EXPECT_EQ(back.pageURL, running.pageURL);
  EXPECT_EQ(back.movieID, running.movieID);
  EXPECT_EQ(back.coverURL, running.coverURL);
  EXPECT_EQ(back.Cover, cover);
  EXPECT_EQ(back.TotalSize, 200);
  EXPECT_EQ(back.Downloaded, 160);
  // The progress percentage is recomputed from the partial file: 160 of 200 bytes is 80.
  EXPECT_DOUBLE_EQ(back.Progress, 80.0);
  EXPECT_EQ(back.startedAt, running.startedAt);
  EXPECT_EQ(back.etag, running.etag);
  EXPECT_EQ(back.lastModified, running.lastModified);
  // No speed or ETA text is made for a row that is not transferring.
  EXPECT_TRUE(back.InfoStr.empty());

  // The row whose partial file was removed reloads with zero bytes. Its cover, outside the covers
  // folder, is emptied.
  const DownloadItem& gone = items.at(failed.ID);
  EXPECT_EQ(gone.Status, kStatusFailed);
  EXPECT_EQ(gone.Downloaded, 0);
  EXPECT_EQ(gone.Cover, "");
}

// Whatever moment the program died at, a download whose every byte is at its final path comes
// back finished, not fetched again; one with bytes missing comes back resumable.
TEST(ActiveDownloadsFileTest, ADownloadWholeAtItsFinalPathComesBackFinished) {
  TestContext t;
  const auto folder = t.home() / "drive" / "Lumaro" / "Drama" / "Movies";
  std::filesystem::create_directories(folder);
  // Makes a 100-byte download of the given name. Each segment triple is read as start, end and
  // bytes done, so {50, 100, 10} is a range with ten of its fifty bytes fetched.
  auto item = [&](std::string id, std::string name, std::vector<Segment> segments) {
    DownloadItem d;
    d.ID = std::move(id);
    d.Title = name;
    d.URL = "https://dl.example/" + name;
    d.Path = (folder / name).string();
    d.Status = kStatusDownloading;
    d.TotalSize = 100;
    d.segments = std::move(segments);
    return d;
  };
  // Segmented, killed between moving the part file into place and writing the history.
  DownloadItem moved = item("0000000a", "Moved.mkv", {{0, 50, 50}, {50, 100, 50}});
  // All 100 bytes are at the final path and there is no part file, so the download ended and only
  // its history entry is missing.
  writeFile(moved.Path, std::string(100, 'm'));
  // Segmented, still fetching: the part file holds the ranges.
  DownloadItem ranges = item("0000000b", "Ranges.mkv", {{0, 50, 50}, {50, 100, 10}});
  // The part file is as long as the total, but the ranges say 60 bytes are done, so the row must
  // stay resumable.
  writeFile(partFilePath(ranges.Path), std::string(100, 'r'));
  // One connection: every byte written, killed before the history.
  DownloadItem single = item("0000000c", "Single.mkv", {});
  writeFile(single.Path, std::string(100, 's'));
  // One connection, cut short.
  DownloadItem partial = item("0000000d", "Partial.mkv", {});
  // 60 of 100 bytes at the final path: short, so resumable.
  writeFile(partial.Path, std::string(60, 'p'));
  t.app().downloads().with([&](auto& items) {
    for (const DownloadItem* d : {&moved, &ranges, &single, &partial})
      items[d->ID] = *d;
  });
  (void)saveActiveDownloads(t.app().downloadServices()).wait();

  auto app = restart(t);
  auto items = activeOf(*app);
  // Only the two with bytes missing stay active; the two whole ones are moved into the history.
  EXPECT_EQ(items.size(), 2u);
  EXPECT_TRUE(items.contains(ranges.ID));
  EXPECT_TRUE(items.contains(partial.ID));
  for (const auto& [id, back] : items) {
    // Every row kept across a restart carries the interrupted failure code.
    ASSERT_TRUE(back.failure);
    EXPECT_EQ(back.failure->code, ErrorCode::interrupted);
  }
  auto history = app->store().with([](const store::StoreState& s) { return s.history.items; });
  // The two recovered entries are appended in this order: moved before single.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].ID, moved.ID);
  EXPECT_EQ(history[0].Filepath, moved.Path);
  EXPECT_EQ(history[1].ID, single.ID);
  // Both files say so at once, so a crash right after this start changes nothing.
  app->writers().flush();
  // The restart has already rewritten the active file without the recovered rows; flush forces any
  // pending write out first.
  EXPECT_EQ(Json::parse(readFile(app->files().activeDownloads())).size(), 2u);
  EXPECT_EQ(Json::parse(readFile(app->files().history())).size(), 2u);
}

// Feeds the loader hand-written files of every malformed shape. It checks which IDs survive and
// that surviving fields never carry a bad value.
TEST(ActiveDownloadsFileTest, LoadingFilesOfEveryShape) {
  TestContext t;
  const std::string good = (t.home() / "d" / "Lumaro" / "Other" / "Series" / "f.mkv").string();
  // Builds one entry's JSON text from raw strings without escaping, so the values given must hold
  // no quote or backslash. `more` is spliced in before the closing brace to add extra fields.
  auto entry = [&](std::string id, std::string url, std::string path, std::string more = "") {
    return R"({"id":")" + id + R"(","url":")" + url + R"(","path":")" + path + "\"" + more + "}";
  };
  const std::string url = "http://127.0.0.1/f.mkv";
  // The IDs expected back, in the map's order. Upper-case, short, path-like or missing IDs are
  // dropped, as are links that are not http. Paths that are relative, climb out with .., sit
  // outside a Lumaro/<category>/<Series or Movies> folder, are not a video name or have an empty
  // stem are dropped too.
  struct Case {
    const char* name;
    std::string file;  // empty: no file
    std::vector<std::string> ids;
  } cases[] = {
      {"no file", "", {}},
      {"not JSON", "[{", {}},
      {"null", "null", {}},
      {"an object", R"({"id":"0000abcd"})", {}},
      {"byte-order mark", "\xEF\xBB\xBF[" + entry("0000abcd", url, good) + "]", {"0000abcd"}},
      {"wrong types keep the entry with empty fields",
       "[" + entry("0000abcd", url, good, R"(,"title":7,"total_size":"big","started_at":-4)") +
           ",5,null]",
       {"0000abcd"}},
      {"a repeated id is dropped",
       "[" + entry("0000abcd", url, good) + "," + entry("0000abcd", url, good + ".mkv") + "]",
       {"0000abcd"}},
      {"ids that are not ours",
       "[" + entry("0000ABCD", url, good) + "," + entry("abc", url, good) + "," +
           entry("../../..", url, good) + "," + R"({"url":")" + url + R"(","path":")" + good +
           "\"}]",
       {}},
      {"links that are not http",
       "[" + entry("00000001", "ftp://h/f.mkv", good) + "," +
           entry("00000002", "file:///etc/passwd", good) + "," + entry("00000003", "", good) + "]",
       {}},
      {"paths a download is never written to",
       "[" + entry("00000001", url, "d/Lumaro/Other/Series/f.mkv") + "," +
           entry("00000002", url, (t.home() / "d/Lumaro/Other/Series/../../../../x.mkv").string()) +
           "," + entry("00000003", url, (t.home() / ".bashrc").string()) + "," +
           entry("00000004", url, (t.home() / "d/Lumaro/Other/Series/run.sh").string()) + "," +
           entry("00000005", url, (t.home() / "d/Lumaro/Other/Music/f.mkv").string()) + "," +
           entry("00000006", url, (t.home() / "d/Films/Other/Movies/f.mkv").string()) + "," +
           entry("00000007", url, (t.home() / "d/Lumaro/Other/Movies/.mkv").string()) + "]",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case, so one case's file never leaks into the next; the "no file" case
    // relies on it.
    std::filesystem::remove(t.app().files().activeDownloads());
    if (!c.file.empty()) writeFile(t.app().files().activeDownloads(), c.file);
    auto app = restart(t);
    std::vector<std::string> ids;
    for (const auto& [id, item] : activeOf(*app)) {
      ids.push_back(id);
      // Whatever its shape, a loaded entry comes back failed.
      EXPECT_EQ(item.Status, kStatusFailed);
      // A total of the wrong type ("big") never becomes anything below -1, the value for an
      // unknown length.
      EXPECT_GE(item.TotalSize, -1);
      // A negative or missing started_at loads as the zero time point.
      EXPECT_EQ(item.startedAt, std::chrono::system_clock::time_point{});
    }
    EXPECT_EQ(ids, c.ids);
  }
}

TEST(ActiveDownloadsFileTest, RangesOfASegmentedDownloadAreKeptOnlyWhenTheyCoverTheFile) {
  TestContext t;
  const std::string path = (t.home() / "d" / "Lumaro" / "Other" / "Movies" / "f.mkv").string();
  DownloadItem item;
  item.ID = "0000abcd";
  item.URL = "http://127.0.0.1/f.mkv";
  item.Path = path;
  item.Status = kStatusDownloading;
  item.TotalSize = 300;
  // Three contiguous ranges covering 0 to 300, with 100 + 40 + 7 = 147 bytes done.
  item.segments = {{0, 100, 100}, {100, 200, 40}, {200, 300, 7}};
  t.app().downloads().with([&](auto& items) { items[item.ID] = item; });
  (void)saveActiveDownloads(t.app().downloadServices()).wait();
  auto file = Json::parse(readFile(t.app().files().activeDownloads()));
  // Segments are saved as a list of [start, end, done] triples.
  EXPECT_EQ(file[0]["segments"], Json::parse("[[0,100,100],[100,200,40],[200,300,7]]"));

  auto back = activeOf(*restart(t)).at(item.ID);
  EXPECT_EQ(back.segments, item.segments);
  EXPECT_EQ(back.Downloaded, 147);  // the ranges' bytes, not the size of a file at the path

  // Each case breaks the ranges in one way. The loader must then drop all of them and report zero
  // bytes rather than keep a partial list.
  struct Case {
    const char* name;
    const char* segments;
  } broken[] = {
      {"a gap", "[[0,100,0],[150,300,0]]"},
      {"past the total", "[[0,100,0],[100,301,0]]"},
      {"done past its range", "[[0,100,101],[100,300,0]]"},
      {"not triples", "[[0,100],[100,300,0]]"},
      {"not numbers", R"([["0",100,0],[100,300,0]])"},
      {"not a list", R"("0-300")"},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    // Edits a copy of the file saved above, so only the segments differ from an entry that is
    // known to load.
    Json edited = file;
    edited[0]["segments"] = Json::parse(c.segments);
    // Overwrites the active file directly before the restart reads it.
    writeFile(t.app().files().activeDownloads(), edited.dump());
    auto loaded = activeOf(*restart(t)).at(item.ID);
    EXPECT_TRUE(loaded.segments.empty());
    EXPECT_EQ(loaded.Downloaded, 0);
  }
}

}  // namespace
}  // namespace lumaro::downloads
