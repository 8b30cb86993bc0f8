/*
 * Exercises the base file helpers on a real temporary folder. writeFileAtomic is checked for whole
 * replacement, writing through links, private permissions, replacing links and failure part-way.
 * removeStaleTemporaries is checked on the leftovers of interrupted saves, and skipByteOrderMark
 * on short inputs. Most tests end by counting folder entries with filesIn, because a temporary
 * left beside the target is the visible sign of a save that did not finish cleanly.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "core/base/files.h"
#include "support/temp_dir.h"

namespace lumaro::base {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Counts every entry directly in the folder, hidden ones included, so a leftover ".name.tmp-..."
// file pushes the count above one.
std::size_t filesIn(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(StoreFileTest, WriteReplacesTheWholeFileAndLeavesNoTemporaryBehind) {
  TempDir dir;
  auto path = dir / "store.json";
  // The old content is far longer than the new, so a write that overwrote in place without
  // truncating would leave trailing 'o' bytes.
  writeFile(path, std::string(10000, 'o'));
  ASSERT_TRUE(writeFileAtomic(path, "{\n  \"a\": 1\n}"));
  EXPECT_EQ(readFile(path), "{\n  \"a\": 1\n}");
  EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(StoreFileTest, ALinkedFileIsReplacedWhereItLivesAndTheLinkStays) {
  TempDir dir;
  std::filesystem::create_directories(dir / "dotfiles" / "deep");
  writeFile(dir / "dotfiles" / "deep" / "config.json", "old");
  // An absolute link to a relative link to the file, as a dotfile manager may leave them.
  std::filesystem::create_symlink("deep/config.json", dir / "dotfiles" / "config.json");
  auto link = dir / "home" / ".config.json";
  std::filesystem::create_directories(link.parent_path());
  // The home link is absolute and leads to a link that is relative to its own folder, so the
  // relative step must be resolved against dotfiles, not against home.
  std::filesystem::create_symlink(dir / "dotfiles" / "config.json", link);

  ASSERT_TRUE(writeFileAtomic(link, "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dotfiles" / "config.json"));
  EXPECT_EQ(readFile(dir / "dotfiles" / "deep" / "config.json"), "new");
  EXPECT_EQ(filesIn(dir / "home"), 1u);               // no temporary left beside the link
  EXPECT_EQ(filesIn(dir / "dotfiles" / "deep"), 1u);  // nor beside the file

  // A link that points nowhere yet gets its file made where it points.
  std::filesystem::create_symlink(dir / "dotfiles" / "later.json", dir / "home" / ".later.json");
  ASSERT_TRUE(writeFileAtomic(dir / "home" / ".later.json", "made"));
  EXPECT_EQ(readFile(dir / "dotfiles" / "later.json"), "made");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "home" / ".later.json"));
}

TEST(StoreFileTest, FilesArePrivateAndALinkNamedBySomeoneElseIsReplacedNotFollowed) {
  TempDir dir;
  // Under a umask of 022 a normally created file would be readable by others; the store must still
  // end up with owner read and write only.
  const mode_t before = ::umask(022);
  ASSERT_TRUE(writeFileAtomic(dir / "store.json", "{}"));
  ::umask(before);
  EXPECT_EQ(std::filesystem::status(dir / "store.json").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // With AtLink::replace, neither a dangling link nor one to an existing file gets its target
  // written: the link itself becomes the file.
  std::filesystem::create_directories(dir / "autostart");
  writeFile(dir / "bashrc", "shell");
  std::filesystem::create_symlink(dir / "autostart" / "evil.desktop", dir / "dangling.jpg");
  std::filesystem::create_symlink(dir / "bashrc", dir / "existing.jpg");
  for (const char* name : {"dangling.jpg", "existing.jpg"}) {
    SCOPED_TRACE(name);
    // AtLink::replace makes the named path itself the new file; the checks below show that
    // evil.desktop is never created and bashrc keeps its text.
    ASSERT_TRUE(writeFileAtomic(dir / name, "JPEG", AtLink::replace));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / name));
    EXPECT_EQ(readFile(dir / name), "JPEG");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "autostart" / "evil.desktop"));
  EXPECT_EQ(readFile(dir / "bashrc"), "shell");
}

TEST(StoreFileTest, TemporariesLeftByACrashAreRemovedOnceStale) {
  TempDir dir;
  auto path = dir / "store.json";
  writeFile(path, "{}");
  // A file one hour old counts as stale. An entry left at the current time must survive even when
  // its name matches.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  // Only the first entry meets every rule: this store's hidden ".store.json.tmp-" prefix, a suffix
  // of that shape and an old time. "toolong" has a suffix of another shape, and the last two names
  // lack the exact prefix.
  struct Entry {
    std::string name;
    bool old, removed;
  } entries[] = {
      {".store.json.tmp-Ab3xYz", true, true},
      {".store.json.tmp-Qr7wE2", false, false},  // may be a save still running elsewhere
      {".store.json.tmp-toolong", true, false},
      {".other.json.tmp-Ab3xYz", true, false},
      {"store.json.tmp-Ab3xYz", true, false},
  };
  for (const auto& entry : entries) {
    writeFile(dir / entry.name, "{\"half");
    if (entry.old) std::filesystem::last_write_time(dir / entry.name, old);
  }
  // The store itself is made old too, to show that age alone never removes the real file.
  std::filesystem::last_write_time(path, old);

  removeStaleTemporaries(path);
  for (const auto& entry : entries)
    EXPECT_EQ(std::filesystem::exists(dir / entry.name), !entry.removed) << entry.name;
  EXPECT_EQ(readFile(path), "{}");
}

TEST(StoreFileTest, AFailedWriteKeepsThePreviousFileWhole) {
  TempDir dir;
  auto path = dir / "store.json";
  const std::string previous = "{\"kept\": true}";
  writeFile(path, previous);

  // Make the write of the new content fail half-way: the file size limit stops it after 1 KiB.
  struct sigaction ignore {
  }, old{};
  // Past the file size limit the process receives SIGXFSZ, which ends it by default; ignoring the
  // signal makes the write fail with an error instead.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1024;
  // 1 KiB is far below the 64 KiB being written, so the write stops part-way through.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = writeFileAtomic(path, std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &old, nullptr);

  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().message.empty());
  // The previous content must still be whole, and no half-written temporary may remain beside it.
  EXPECT_EQ(readFile(path), previous);
  EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(StoreFileTest, ByteOrderMarkIsSkippedOnlyBeforeContent) {
  // Only the full three-byte mark at the very start is skipped; its first two bytes alone come
  // back unchanged.
  EXPECT_EQ(skipByteOrderMark("\xEF\xBB\xBF{}"), "{}");
  EXPECT_EQ(skipByteOrderMark("\xEF\xBB"), "\xEF\xBB");
  EXPECT_EQ(skipByteOrderMark("{}"), "{}");
}

}  // namespace
}  // namespace lumaro::base
