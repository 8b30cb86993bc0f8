/*
 * Tests StoreWriter, which takes snapshots tagged with increasing stamps and hands them to a
 * file-writing function on a DiskWorker. Callers can wait for a stamp or flush everything.
 * HeldWrites supplies that function, so a test can pause a write midway, make one fail and see
 * which texts were written. The tests check that an older snapshot is never written after a newer
 * one, that snapshots queued during a write fold into the newest, that a failure reaches both its
 * waiter and the listener, and that pending saves are written when the writer is destroyed.
 */
#include "core/store/store_writer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/files.h"
#include "core/store/history.h"
#include "core/store/store_state.h"
#include "support/seeded_random.h"
#include "support/temp_dir.h"
#include "support/test_context.h"

namespace lumaro::store {
namespace {

using namespace std::chrono_literals;

// A file writer that records what it was asked to write and can be held inside a write.
class HeldWrites {
 public:
  // Records the text, wakes waitStarted, then blocks while held. A pending failNext makes this
  // write fail with disk_full and clears the flag.
  StoreWriter::WriteFile writer() {
    return [this](const std::filesystem::path&, std::string_view text) -> Result<void> {
      std::unique_lock lock(mutex_);
      started_.push_back(std::string(text));
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
      if (failNext_) {
        failNext_ = false;
        return fail(ErrorCode::disk_full, "no space left on device");
      }
      return {};
    };
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  void failNext() {
    std::lock_guard lock(mutex_);
    failNext_ = true;
  }
  // Counts every write started since creation, so later waits must pass the running total, as
  // waitStarted(3) does.
  void waitStarted(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_.size() >= count; });
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  bool held_ = false;
  bool failNext_ = false;
};

TEST(StoreWriterTest, AnOlderSnapshotIsNeverWrittenAfterANewerOne) {
  base::DiskWorker worker;
  HeldWrites writes;
  StoreWriter writer(worker, "store.json", writes.writer());
  // Stamps are taken in order, so first is the oldest; the order of save calls does not decide
  // which snapshot is newest.
  const auto first = writer.stamp(), second = writer.stamp(), third = writer.stamp();
  const auto fourth = writer.stamp();

  writes.hold();
  writer.save(first, "first");
  writes.waitStarted(1);
  // While the first write is held, the newest snapshot arrives before an older one.
  writer.save(third, "third");
  writer.save(second, "second");
  writes.release();
  // Second was skipped as older than third, yet waiting on it succeeds once a newer snapshot is
  // written.
  EXPECT_TRUE(writer.waitFor(second));
  writer.flush();
  EXPECT_EQ(writes.started(), (std::vector<std::string>{"first", "third"}));

  // Snapshots queued during one write are folded into one write of the newest.
  writes.hold();
  writer.save(fourth, "fourth");
  // Three writes have started in total: first, third and the held fourth.
  writes.waitStarted(3);
  const auto fifth = writer.stamp(), sixth = writer.stamp();
  writer.save(fifth, "fifth");
  writer.save(sixth, "sixth");
  writes.release();
  writer.flush();
  EXPECT_EQ(writes.started(), (std::vector<std::string>{"first", "third", "fourth", "sixth"}));
}

TEST(StoreWriterTest, AFailedWriteIsToldToItsWaiterAndToTheListener) {
  base::DiskWorker worker;
  HeldWrites writes;
  StoreWriter writer(worker, "store.json", writes.writer());
  std::mutex mutex;
  std::vector<ErrorCode> told;
  writer.setFailureListener([&](const Error& error) {
    std::lock_guard lock(mutex);
    told.push_back(error.code);
  });

  writes.failNext();
  auto failed = writer.waitFor(writer.save(writer.stamp(), "a"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ErrorCode::disk_full);
  // The writer adds the path to the message, since the message from the injected function names
  // none.
  EXPECT_NE(failed.error().message.find("store.json"), std::string::npos);
  // The failure is cleared after one write, so the next save succeeds and the listener is told
  // only once.
  EXPECT_TRUE(writer.waitFor(writer.save(writer.stamp(), "b")));
  std::lock_guard lock(mutex);
  EXPECT_EQ(told, std::vector<ErrorCode>{ErrorCode::disk_full});
}

TEST(StoreWriterTest, SavesStillQueuedWhenTheWriterGoesAreWritten) {
  test::TempDir dir;
  const auto path = dir / "store.json";
  base::DiskWorker worker;
  {
    StoreWriter writer(worker, path);
    for (int i = 0; i < 50; ++i)
      writer.save(writer.stamp(), std::to_string(i));
  }
  // Destroying the writer wrote what was still queued, ending with the newest of the 50 texts.
  EXPECT_EQ(*base::readWholeFile(path), "49");
}

// Many threads change the history and save it at once, each write taking a random while: the
// file always ends with the newest list.
TEST(StoreWriterTest, ConcurrentChangesAndSavesEndWithTheNewestHistory) {
  test::TempDir dir;
  const auto path = dir / "history.json";
  base::DiskWorker worker;
  std::mutex randomMutex;
  test::SeededRandom random(29);
  StoreWriter writer(worker, path, [&](const std::filesystem::path& file, std::string_view text) {
    std::chrono::microseconds pause;
    {
      std::lock_guard lock(randomMutex);
      // Each write sleeps under 2 ms before its atomic write, widening the window in which an
      // older snapshot could finish late.
      pause = std::chrono::microseconds(random.below(2000));
    }
    std::this_thread::sleep_for(pause);
    return base::writeFileAtomic(file, text);
  });
  Store store;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 16; ++thread) {
    threads.emplace_back([&, thread] {
      for (int i = 0; i < 20; ++i) {
        store.with([&](StoreState& state) {
          HistoryItem item;
          item.ID = std::to_string(thread) + "-" + std::to_string(i);
          state.history.append(std::move(item));
          // A pin of an earlier entry between appends, as a user does while downloads finish.
          if (state.history.items.size() > 3) state.history.items[i % 3].Pinned ^= true;
        });
        (void)saveHistory(store, writer);
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  writer.flush();
  // The final state, rendered the same way saveHistory renders it, is what the file must hold
  // after flush.
  const std::string expected =
      store.with([](const StoreState& state) { return historyFileText(state.history); });
  EXPECT_EQ(*base::readWholeFile(path), expected);
}

}  // namespace
}  // namespace lumaro::store
