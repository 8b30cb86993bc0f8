/*
 * Checks the download-naming helpers through what they return. cleanFilename builds a file name
 * from a title, a link, a quality label, a dubbed flag and an optional episode label, and
 * cutToBytes shortens text by bytes. itemTitleOf strips the last extension, genreFolder and
 * downloadFolder build the folder path, and newDownloadId makes random ids. Most tests are tables
 * of inputs with exact expected outputs, or with properties every output must keep, and
 * SCOPED_TRACE names the failing row.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/base/text.h"
#include "core/downloads/naming.h"

namespace lumaro::downloads {
namespace {

// The expected names show the layout: cleaned title, episode tag, quality (720p when empty),
// Dubbed or Sub, the bracketed tag, then the link's extension. For example, "The Show: Part 2"
// loses its colon, the link's s01e05 becomes S01E05, and .mp4 is kept.
TEST(DownloadNamingTest, CleanFilenameCases) {
  struct Case {
    const char* name;
    std::string title, url, quality;
    bool dubbed;
    std::string expected;
    // Defaulted so most rows can leave it out. The last four rows show that a label's number or
    // code gives the tag only when the link has none, and a label with no number gives nothing.
    std::string episodeLabel = {};
  } cases[] = {
      {"film example", "Night Train", "https://dl.example/Night.Train.2021.1080p.mkv", "1080p",
       false, "Night Train 1080p Sub [Lumaro].mkv"},
      {"episode code upper-cased", "The Show: Part 2",
       "https://dl.example/the.show.s01e05.720p.mp4", "720p", true,
       "The Show Part 2 S01E05 720p Dubbed [Lumaro].mp4"},
      {"episode number", "Anime", "https://dl.example/anime-ep07.mkv", "480p", false,
       "Anime Ep07 480p Sub [Lumaro].mkv"},
      {"empty quality is 720p", "A  \t B", "https://dl.example/a.AVI", "", true,
       "A B 720p Dubbed [Lumaro].AVI"},
      {"query after .mp4 gives .mkv", "Film", "https://dl.example/film.mp4?token=1", "HD", false,
       "Film HD Sub [Lumaro].mkv"},
      {"punctuation-only title starts with the tag", "?!...", "https://dl.example/x.S02E10.mkv",
       "1080p", false, "S02E10 1080p Sub [Lumaro].mkv"},
      {"punctuation-only title without tag", "***", "https://dl.example/x.mkv", "2160p", true,
       "2160p Dubbed [Lumaro].mkv"},
      {"Persian title kept", "قطار شب (۲۰۲۱)", "https://dl.example/f.m4v", "720p", true,
       "قطار شب ۲۰۲۱ 720p Dubbed [Lumaro].m4v"},
      {"reserved characters in a quality label", "Film", "https://dl.example/f.mkv", "10:80p/x*",
       false, "Film 10_80p_x_ Sub [Lumaro].mkv"},
      {"bare episode number: the label gives the tag", "Starling",
       "https://dl.example/Starling - 07.mkv", "1080p", true,
       "Starling Ep07 1080p Dubbed [Lumaro].mkv", "Ep 07 1080p"},
      {"label with an episode code", "Show", "https://dl.example/show-3.mkv", "720p", false,
       "Show S02E03 720p Sub [Lumaro].mkv", "s02e03"},
      {"the link's own tag wins over the label", "Show", "https://dl.example/show.S01E05.mkv",
       "720p", false, "Show S01E05 720p Sub [Lumaro].mkv", "Ep 09"},
      {"a label without a number gives no tag", "Film", "https://dl.example/f.mkv", "720p", false,
       "Film 720p Sub [Lumaro].mkv", "Trailer"},
  };
  for (const auto& c : cases) {
    // Adds the row's name to any failure message from this iteration.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cleanFilename(c.title, c.url, c.quality, c.dubbed, c.episodeLabel), c.expected);
  }
}

// Each row must still give one bare file name. It must fit kMaxNameBytes, contain no slash or NUL,
// end in the link's .mkv, equal its own filename(), and not end inside a character.
TEST(DownloadNamingTest, HostileTextNeverLeavesItsFolderOrOverflowsAName) {
  const std::string longTitle(600, 'a');
  // 200 two-byte characters make 400 bytes, so shortening must land between characters rather than
  // at any byte.
  const std::string longPersian = [] {
    std::string s;
    for (int i = 0; i < 200; ++i)
      s += "ش";  // two bytes each
    return s;
  }();
  struct Case {
    const char* name;
    std::string title, quality;
  } cases[] = {
      {"traversal in the title", "../../.config/evil", "720p"},
      {"traversal in the quality", "Film", "../../../etc/passwd"},
      {"NUL in the quality", "Film", std::string("72\0p", 4)},
      {"overlong title", longTitle, "1080p"},
      {"overlong Persian title cut on a character boundary", longPersian, "1080p"},
      {"overlong quality", "Film", std::string(400, 'q')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = cleanFilename(c.title, "https://dl.example/f.mkv", c.quality, false);
    EXPECT_LE(name.size(), kMaxNameBytes);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.find('\0'), std::string::npos);
    EXPECT_TRUE(name.ends_with(".mkv")) << name;
    // filename() of a path with no separator is the whole string, so equality means no directory
    // part survived.
    EXPECT_EQ(std::filesystem::path(name).filename().string(), name);
    // Cutting an already valid name to the same limit must change nothing; a trailing partial
    // character would be dropped here and fail the check.
    EXPECT_EQ(base::cutToBytes(name, kMaxNameBytes), name);  // no character cut in half
  }
  // The readable parts survive a shortened title.
  EXPECT_TRUE(cleanFilename(longTitle, "https://x/f.S01E02.mkv", "1080p", true)
                  .ends_with("a S01E02 1080p Dubbed [Lumaro].mkv"));
}

// With a limit of 3, "ab" plus the two trailing bytes would need 4, so both trailing bytes go
// rather than one; with a limit of 4 all of them fit.
TEST(DownloadNamingTest, ByteCutKeepsWholeCharacters) {
  EXPECT_EQ(base::cutToBytes("abc", 5), "abc");
  EXPECT_EQ(base::cutToBytes("ab\xD8\xB4", 3), "ab");
  EXPECT_EQ(base::cutToBytes("ab\xD8\xB4", 4), "ab\xD8\xB4");
}

// Only the last dot counts ("a.b.c" keeps "a.b"). A name that is nothing but the extension, or has
// no dot, comes back as given.
TEST(DownloadNamingTest, ItemTitleDropsTheExtension) {
  EXPECT_EQ(itemTitleOf("Night Train 1080p Sub [Lumaro].mkv"), "Night Train 1080p Sub [Lumaro]");
  EXPECT_EQ(itemTitleOf(".mkv"), ".mkv");
  EXPECT_EQ(itemTitleOf("noext"), "noext");
  EXPECT_EQ(itemTitleOf("a.b.c"), "a.b");
}

// Rows show the rules. Empty, blank, "." and ".." give Other, and a given English name wins. Words
// are capitalised, slash, backslash and colon become underscores, and 300 characters are cut to
// 255.
TEST(DownloadNamingTest, GenreFolderIsOneSafeComponent) {
  struct Case {
    std::string genre;
    std::optional<std::string_view> english;
    std::string expected;
  } cases[] = {
      {"", std::nullopt, "Other"},
      {"درام", "Drama", "Drama"},
      {"science fiction", std::nullopt, "Science Fiction"},
      {"sci-fi & fantasy", std::nullopt, "Sci-Fi & Fantasy"},
      {"film_noir", std::nullopt, "Film_noir"},
      {"../../.config", std::nullopt, ".._.._.Config"},
      {"..", std::nullopt, "Other"},
      {".", std::nullopt, "Other"},
      {" / ", std::nullopt, "_"},
      {"a\\b:c", std::nullopt, "A_B_C"},
      {"   ", std::nullopt, "Other"},
      {std::string(300, 'x'), std::nullopt, "X" + std::string(254, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.genre);
    std::string folder = genreFolder(c.genre, c.english);
    EXPECT_EQ(folder, c.expected);
    // downloadFolder adds three components under the drive (tag folder, genre, Movies or Series),
    // so three parent_path calls must land back on /drive.
    auto full = downloadFolder("/drive", folder, false);
    EXPECT_EQ(full.parent_path().parent_path().parent_path(), std::filesystem::path("/drive"));
    // lexically_normal folds away any "." or ".." component, so equality shows the path has none.
    EXPECT_EQ(full.lexically_normal(), full);  // nothing climbs out
  }
  EXPECT_EQ(downloadFolder("/d", "Drama", true), std::filesystem::path("/d/Lumaro/Drama/Series"));
  EXPECT_EQ(downloadFolder("/d", "Drama", false), std::filesystem::path("/d/Lumaro/Drama/Movies"));
}

TEST(DownloadNamingTest, DownloadIdsAreEightLowerHexDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = newDownloadId();
    // Eight characters, and only lowercase hex digits.
    ASSERT_EQ(id.size(), 8u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  // Eight hex digits allow 2^32 ids, so a repeat among 50 is rare; a constant id or a tiny pool
  // would fall far below 45.
  EXPECT_GT(seen.size(), 45u);  // random, not a counter or a constant
}

}  // namespace
}  // namespace lumaro::downloads
