#include <gtest/gtest.h>

#include "bridge/answers.h"
#include "bridge/cover_addresses.h"
#include "core/app/app_context.h"
#include "core/catalog/dispatch.h"
#include "core/covers/cover_backfill.h"
#include "core/covers/covers.h"
#include "core/net/url.h"
#include "core/store/history.h"
#include "downloads/download_test_support.h"
#include "support/fake_host.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::covers {
namespace {

using test::readFile;
using test::SiteReply;
using test::TestContext;
using test::TestSite;
using test::writeFile;

TEST(CoversTest, FileNamesAndMediaTypes) {
  // The extension comes from the address path, ignoring the query and letter case; anything
  // unknown becomes .jpg.
  EXPECT_EQ(coverFileName("12", "https://x/poster.PNG?w=300"), "12.png");
  EXPECT_EQ(coverFileName("12", "https://x/a.webp"), "12.webp");
  EXPECT_EQ(coverFileName("12", "https://x/image.php?id=4"), "12.jpg");
  EXPECT_EQ(coverFileName("12", "https://x/a.png.webp"), "12.png");  // ".png" anywhere wins
  EXPECT_EQ(coverFileName("", "https://x/a.jpg"), "cover.jpg");
  // Each of the listed characters becomes '_', and an empty id becomes "cover".
  EXPECT_EQ(coverFileName("a<b>c:d\"e/f\\g|h?i*j", "x"), "a_b_c_d_e_f_g_h_i_j.jpg");
  // ".." is not special-cased: the extension is appended, giving "...jpg", a plain name in the
  // folder.
  EXPECT_EQ(coverFileName("..", "x"), "...jpg");

  EXPECT_EQ(coverMediaType("/c/x.PNG"), "image/png");
  EXPECT_EQ(coverMediaType("/c/x.webp"), "image/webp");
  EXPECT_EQ(coverMediaType("/c/x.jpg"), "image/jpeg");
  // Anything not png or webp is served as JPEG.
  EXPECT_EQ(coverMediaType("/c/x.php"), "image/jpeg");
}

TEST(CoversTest, DataURIsAreCachedForTheRun) {
  TestContext t;
  const std::string path = (t.home() / "c.webp").string();
  EXPECT_EQ(coverDataURI(t.app().coverCache(), ""), "");
  // A missing or empty file is not cached, so a later write to the same path is still read.
  EXPECT_EQ(coverDataURI(t.app().coverCache(), path), "");  // missing: nothing cached
  writeFile(path, "");
  EXPECT_EQ(coverDataURI(t.app().coverCache(), path), "");  // empty: nothing cached
  writeFile(path, "abc");
  EXPECT_EQ(coverDataURI(t.app().coverCache(), path), "data:image/webp;base64,YWJj");
  writeFile(path, "changed");
  // The first successful read stays cached for the run, even after the file changes.
  EXPECT_EQ(coverDataURI(t.app().coverCache(), path), "data:image/webp;base64,YWJj");
}

TEST(CoversTest, TheWindowServesOnlyFilesOfTheCoversFolderByName) {
  TestContext t;
  const auto folder = t.home() / ".lumaro_covers";
  std::filesystem::create_directories(folder / "inner");
  writeFile(folder / "12.jpg", "J");
  writeFile(folder / "a b%#?.png", "P");
  writeFile(folder / "inner" / "x.jpg", "X");
  writeFile(t.home() / "secret.jpg", "S");
  std::filesystem::create_symlink(t.home() / "secret.jpg", folder / "out.jpg");
  std::filesystem::create_symlink(folder / "12.jpg", folder / "in.jpg");

  // The window's resolver, as the bridge installs it.
  test::FakeHost host;
  // bindAll registers exactly one served prefix, the covers address.
  bridge::Bridge(t.app(), host, host).bindAll();
  ASSERT_EQ(host.served.size(), 1u);
  ASSERT_EQ(host.served[0].first, "app://lumaro/covers/");
  const auto& resolve = host.served[0].second;

  // The rest of the address is percent-decoded and must name one existing file directly in the
  // folder, links resolved. Dot names, separators (escaped or not), absolute paths, NUL, query,
  // fragment, bad escapes, folders and links leading out are all refused.
  struct Case {
    std::string rest;
    std::string servedFile;  // empty: refused
    std::string mediaType;
  } cases[] = {
      {"12.jpg", "12.jpg", "image/jpeg"},
      {"a%20b%25%23%3F.png", "a b%#?.png", "image/png"},
      {"in.jpg", "12.jpg", "image/jpeg"},  // a link that stays in the folder
      {"", "", ""},
      {".", "", ""},
      {"..", "", ""},
      {"%2e%2e", "", ""},
      {"%2E%2E%2Fsecret.jpg", "", ""},
      {"../secret.jpg", "", ""},
      {"inner/x.jpg", "", ""},
      {"inner%2Fx.jpg", "", ""},
      {"inner%5Cx.jpg", "", ""},
      {"inner", "", ""},  // a folder
      {(t.home() / "secret.jpg").string(), "", ""},
      {"%2F" + net::pathEscape((t.home() / "secret.jpg").string()).substr(1), "", ""},
      {"out.jpg", "", ""},  // a link out of the folder
      {"missing.jpg", "", ""},
      {"12.jpg%00", "", ""},
      {"12.jpg?x=1", "", ""},
      {"12.jpg#top", "", ""},
      {"%zz", "", ""},
  };
  for (const Case& c : cases) {
    auto served = resolve(c.rest);
    if (c.servedFile.empty()) {
      EXPECT_FALSE(served) << c.rest;
      continue;
    }
    ASSERT_TRUE(served) << c.rest;
    // The result is canonical, so in.jpg resolves to 12.jpg's real path.
    EXPECT_EQ(served->path, std::filesystem::canonical(folder / c.servedFile)) << c.rest;
    EXPECT_EQ(served->mediaType, c.mediaType) << c.rest;
  }

  // Addresses are made only for files of the folder, and lead back to them.
  EXPECT_EQ(bridge::coverAddress(t.app().files(), (folder / "a b%#?.png").string()),
            "app://lumaro/covers/a%20b%25%23%3F.png");
  // The reverse mapping percent-escapes the name and gives "" for anything outside the folder or
  // nested in it.
  EXPECT_EQ(bridge::coverAddress(t.app().files(), (t.home() / "secret.jpg").string()), "");
  EXPECT_EQ(bridge::coverAddress(t.app().files(), (folder / "inner" / "x.jpg").string()), "");
  EXPECT_EQ(bridge::coverAddress(t.app().files(), ""), "");
}

TEST(CoversTest, SaveCoverOfflineFetchesOnceAndKeepsAtMostFourMiB) {
  TestSite site;
  // 5 MiB of 'x' with a varying byte every 4096, so the content comparison below checks which
  // bytes were kept.
  std::string big(5 * 1048576, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4096)
    big[i] = static_cast<char>('a' + i % 26);
  site.reply("/big.jpg", SiteReply::text(big, "image/jpeg"));
  site.reply("/p.webp", SiteReply::text("W", "image/webp"));
  site.status("/missing.png", 404);
  TestContext t;
  auto& app = t.app();
  const auto covers = t.home() / ".lumaro_covers";

  EXPECT_EQ(saveCoverOffline(app.coverServices(), "1", ""), "");
  std::string path = saveCoverOffline(app.coverServices(), "1", site.url("/big.jpg"));
  EXPECT_EQ(path, (covers / "1.jpg").string());
  // Only the first kMaxCoverBytes bytes are stored.
  EXPECT_EQ(readFile(path), big.substr(0, kMaxCoverBytes));

  EXPECT_EQ(saveCoverOffline(app.coverServices(), "1", site.url("/big.jpg")),
            path);  // reused, not fetched
  // The existing file is returned without a second fetch.
  EXPECT_EQ(site.hits("/big.jpg"), 1u);

  EXPECT_EQ(saveCoverOffline(app.coverServices(), "2", site.url("/missing.png")), "");
  EXPECT_FALSE(std::filesystem::exists(covers / "2.png"));
  EXPECT_EQ(saveCoverOffline(app.coverServices(), "2", site.url("/missing.png")), "");
  // A failed fetch leaves no file and is not remembered, so the next call fetches again.
  EXPECT_EQ(site.hits("/missing.png"), 2u);  // a failure is tried again

  // Two titles with an empty id share one file: the second gets the first one's picture.
  EXPECT_EQ(saveCoverOffline(app.coverServices(), "", site.url("/p.webp")),
            (covers / "cover.webp").string());
  site.reply("/q.webp", SiteReply::text("Q", "image/webp"));
  EXPECT_EQ(saveCoverOffline(app.coverServices(), "", site.url("/q.webp")),
            (covers / "cover.webp").string());
  // The existing cover.webp is reused, so Q is never written.
  EXPECT_EQ(readFile(covers / "cover.webp"), "W");

  // A closed loopback port gives an empty path instead of an exception.
  EXPECT_EQ(
      saveCoverOffline(app.coverServices(), "3",
                       "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/x.jpg"),
      "");
}

TEST(CoversTest, APlantedLinkAtACoversNameIsReplacedAndTheFolderIsPrivate) {
  TestSite site;
  site.reply("/c.jpg", SiteReply::text("JPEG", "image/jpeg"));
  TestContext t;
  const auto covers = coversDir(t.app().files());
  // The covers folder is created with owner-only permissions.
  EXPECT_EQ(std::filesystem::status(covers).permissions(), std::filesystem::perms::owner_all);
  const auto autostart = t.home() / ".config" / "autostart";
  std::filesystem::create_directories(autostart);
  // The link's target does not exist yet, so it would only appear if the save wrote through the
  // link.
  std::filesystem::create_symlink(autostart / "evil.desktop", covers / "9.jpg");

  const std::string path = saveCoverOffline(t.app().coverServices(), "9", site.url("/c.jpg"));
  EXPECT_EQ(path, (covers / "9.jpg").string());
  // The save replaced the link itself, so its target was never created.
  EXPECT_FALSE(std::filesystem::exists(autostart / "evil.desktop"));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(readFile(path), "JPEG");
}

TEST(CoversTest, HistoryTitleMatching) {
  struct Case {
    const char* detailTitle;
    const char* historyTitle;
    bool matches;
  } cases[] = {
      {"Night Train", "Night Train 1080p Sub [Lumaro]", true},
      {"Night Train (2021)", "Night Train 1080p Sub [Lumaro]", true},
      {"Night Train", "Day Train 1080p Sub [Lumaro]", false},
      {"The Show", "The Show S01E05 720p Dubbed [Lumaro]", true},
      {"The Show: Season 2", "The Show S02E01 720p Dubbed [Lumaro]", true},
      {"Anime", "Anime Ep07 480p Sub [Lumaro]", true},
      {"Up", "Upgrade 1080p Sub [Lumaro]", true},     // the plain title contains the key
      {"Upgrade 2", "Up 1080p Sub [Lumaro]", false},  // "up" is too short to count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.detailTitle) + " / " + c.historyTitle);
    // The key is lower-cased here because historyTitleMatches compares it against the lower-cased
    // cleaned history title.
    std::string key = coverTitleKey(c.detailTitle);
    for (char& ch : key)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(historyTitleMatches(c.historyTitle, key), c.matches);
  }
  // Punctuation is removed, runs of spaces collapse to one, and the ends are trimmed.
  EXPECT_EQ(coverTitleKey("  Night   Train (2021)! "), "Night Train 2021");
  EXPECT_EQ(cleanedHistoryTitle("Night Train 1080p Sub [Lumaro]"), "night train");
  // Quality, episode, language and tag words are stripped from the history title, which is then
  // lower-cased.
  EXPECT_EQ(cleanedHistoryTitle("The Show S01E05 HD Dubbed [Lumaro]"), "the show");
}

TEST(CoversTest, BackfillGivesMatchingEntriesWithoutCoverTheCover) {
  TestSite site;
  site.reply("/night.jpg", SiteReply::text("JPG", "image/jpeg"));
  TestContext t;
  auto& app = t.app();
  // Entry a matches and has no cover, b matches but already has its own, and c does not match.
  app.store().with([](store::StoreState& s) {
    s.history.append({.ID = "a", .Title = "Night Train 1080p Sub [Lumaro]"});
    s.history.append(
        {.ID = "b", .Title = "Night Train 720p Dubbed [Lumaro]", .Cover = "/mine.jpg"});
    s.history.append({.ID = "c", .Title = "Other Film 720p Sub [Lumaro]"});
  });

  backfillCovers(app.coverServices(), "99", "Night Train (2021)", "");  // no image: nothing happens
  backfillCovers(app.coverServices(), "99", "Nothing Alike",
                 site.url("/night.jpg"));  // no match: no fetch
  EXPECT_EQ(site.hits("/night.jpg"), 0u);

  // The file is named after the detail id, not the history id, and only entry a receives it.
  backfillCovers(app.coverServices(), "99", "Night Train (2021)", site.url("/night.jpg"));
  const std::string cover = (t.home() / ".lumaro_covers" / "99.jpg").string();
  auto items = app.store().with([](const store::StoreState& s) { return s.history.items; });
  EXPECT_EQ(items[0].Cover, cover);
  EXPECT_EQ(items[1].Cover, "/mine.jpg");
  EXPECT_EQ(items[2].Cover, "");
  // History writes are buffered; flushing puts them in the file before it is read.
  app.writers().flush();
  EXPECT_NE(readFile(app.files().history()).find(cover), std::string::npos);
  // Exactly one message, so the two earlier calls logged nothing.
  EXPECT_EQ(test::logMessages(t),
            std::vector<std::string>{"Cover backfilled for Night Train 2021"});
}

TEST(CoversTest, AFreshDetailReadStartsTheBackfillACachedOneDoesNot) {
  TestSite site;
  site.reply("/night.webp", SiteReply::text("WEBP", "image/webp"));
  TestContext t;
  auto& app = t.app();
  app.store().with([](store::StoreState& s) {
    s.history.append({.ID = "a", .Title = "Night Train 1080p Sub [Lumaro]"});
  });
  catalog::SiteReader reader;
  // The reader always returns a detail titled "Night Train" with the site's image, whatever id it
  // is given.
  reader.detail = [&](catalog::Services&, const std::string& id, std::stop_token) {
    catalog::Detail detail;
    detail.ID = id;
    detail.Title = "Night Train";
    detail.Image = site.url("/night.webp");
    return Result<catalog::Detail>(detail);
  };
  // The same reader serves all three catalogues.
  catalog::SiteReaders readers{reader, reader, reader};

  bridge::detailAnswer(app, "42", {}, readers);
  // The backfill runs as a background task tagged "cover", so the test waits for it.
  ASSERT_TRUE(app.tasks().waitIdleFor(std::chrono::seconds(20), "cover"));
  auto items = app.store().with([](const store::StoreState& s) { return s.history.items; });
  EXPECT_EQ(items[0].Cover, (t.home() / ".lumaro_covers" / "42.webp").string());

  // The cover is cleared so that a second backfill would show.
  app.store().with([](store::StoreState& s) { s.history.items[0].Cover.clear(); });
  // The detail is now answered from the cache, which starts no backfill, so the cover stays empty
  // and the log still holds one line.
  bridge::detailAnswer(app, "42", {}, readers);  // from the cache: no backfill
  ASSERT_TRUE(app.tasks().waitIdleFor(std::chrono::seconds(20), "cover"));
  items = app.store().with([](const store::StoreState& s) { return s.history.items; });
  EXPECT_EQ(items[0].Cover, "");
  EXPECT_EQ(test::logMessages(t), std::vector<std::string>{"Cover backfilled for Night Train"});
}

}  // namespace
}  // namespace lumaro::covers
