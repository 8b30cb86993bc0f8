#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/disk_worker.h"
#include "core/base/error.h"

namespace lumaro::store {

// The one writer of one store file. Each snapshot of the file's state is stamped while the
// state's lock is held, so stamps grow in the order the state changed; the writer writes on
// the disk worker and never writes a snapshot older than one it has queued or written, so the
// file always ends with the newest state however saves from different threads interleave.
// Snapshots that arrive while a write runs are folded into one write of the newest.
class StoreWriter {
 public:
  using WriteFile = std::function<Result<void>(const std::filesystem::path&, std::string_view)>;
  // Told of every write that failed, on the disk worker.
  using FailureListener = std::function<void(const Error&)>;

  // `write` replaces the file atomically (writeFileAtomic unless a test gives another).
  StoreWriter(base::DiskWorker& worker, std::filesystem::path path, WriteFile write = {});
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;
  // Waits for the writes it has queued.
  ~StoreWriter();

  const std::filesystem::path& path() const { return path_; }

  // The stamp of a snapshot; take it under the lock the snapshot is taken under.
  std::uint64_t stamp() { return stamps_.fetch_add(1) + 1; }
  // Queues the snapshot with that stamp as the file's content, unless a newer one is queued or
  // written already. Answers the stamp, for waitFor.
  std::uint64_t save(std::uint64_t stamp, std::string text);
  // Waits until the snapshot `stamp`, or a newer one, was written or failed; its outcome.
  Result<void> waitFor(std::uint64_t stamp);
  // Waits for everything queued so far.
  void flush();

  void setFailureListener(FailureListener listener);

 private:
  void writeQueued();

  base::DiskWorker& worker_;
  std::filesystem::path path_;
  WriteFile write_;
  std::atomic<std::uint64_t> stamps_{0};

  std::mutex mutex_;
  std::condition_variable written_;
  std::optional<std::string> queuedText_;
  std::uint64_t queuedStamp_ = 0;
  std::uint64_t newestStamp_ = 0;   // the newest stamp queued or written
  std::uint64_t writtenStamp_ = 0;  // the newest stamp whose write ended
  Result<void> lastOutcome_;
  bool scheduled_ = false;
  FailureListener onFailure_;
};

// A save a caller may wait for: `wait` answers its outcome.
struct SaveTicket {
  StoreWriter* writer = nullptr;
  std::uint64_t stamp = 0;

  Result<void> wait() const { return writer == nullptr ? Result<void>() : writer->waitFor(stamp); }
};

// Every store file's writer, over one disk worker.
struct StoreWriters {
  StoreWriters(base::DiskWorker& worker, const std::filesystem::path& configFile,
               const std::filesystem::path& historyFile, const std::filesystem::path& favoritesFile,
               const std::filesystem::path& activeDownloadsFile)
      : disk(worker),
        config(worker, configFile),
        history(worker, historyFile),
        favorites(worker, favoritesFile),
        activeDownloads(worker, activeDownloadsFile) {}

  std::array<StoreWriter*, 4> all() { return {&config, &history, &favorites, &activeDownloads}; }
  // Waits until every queued save is written.
  void flush() {
    for (StoreWriter* writer : all())
      writer->flush();
  }

  base::DiskWorker& disk;
  StoreWriter config;
  StoreWriter history;
  StoreWriter favorites;
  StoreWriter activeDownloads;
};

}  // namespace lumaro::store
