/*
 * Serialises the writes of one store file on the disk worker. save records the newest snapshot and
 * posts at most one writeQueued task at a time. That task writes whatever is queued, in a loop,
 * releasing the lock during each write and listener call, until nothing is left. waitFor and flush
 * sleep on one condition variable, which each finished write and the end of the loop signal.
 */
#include "core/store/store_writer.h"

#include "core/base/files.h"

namespace lumaro::store {

StoreWriter::StoreWriter(base::DiskWorker& worker, std::filesystem::path path, WriteFile write)
    : worker_(worker), path_(std::move(path)), write_(std::move(write)) {
  if (!write_) {
    write_ = [](const std::filesystem::path& file, std::string_view text) {
      return base::writeFileAtomic(file, text);
    };
  }
}

StoreWriter::~StoreWriter() {
  flush();
}

std::uint64_t StoreWriter::save(std::uint64_t stamp, std::string text) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    // An older snapshot than one queued or written would put the file back in time.
    if (stamp <= newestStamp_) return stamp;
    newestStamp_ = stamp;
    queuedStamp_ = stamp;
    queuedText_ = std::move(text);
    // Only the first save since the loop last ended posts a task; later saves just replace
    // queuedText_, which the running loop picks up.
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (schedule) worker_.post([this] { writeQueued(); });
  return stamp;
}

void StoreWriter::writeQueued() {
  std::unique_lock lock(mutex_);
  while (queuedText_) {
    std::string text = std::move(*queuedText_);
    queuedText_.reset();
    const std::uint64_t stamp = queuedStamp_;
    lock.unlock();
    Result<void> outcome = write_(path_, text);
    if (!outcome) {
      Error error = outcome.error();
      error.message = "cannot save " + path_.filename().string() + ": " + error.message;
      outcome = std::unexpected(error);
    }
    lock.lock();
    writtenStamp_ = stamp;
    lastOutcome_ = outcome;
    // The listener is copied under the lock and called without it, so it may call save or
    // setFailureListener without deadlocking.
    FailureListener listener = outcome ? FailureListener() : onFailure_;
    if (listener) {
      lock.unlock();
      listener(outcome.error());
      lock.lock();
    }
    written_.notify_all();
  }
  // scheduled_ is cleared under the lock only after the queue is seen empty, so a save racing the
  // loop's end either lands in this loop or posts a new task.
  scheduled_ = false;
  written_.notify_all();
}

Result<void> StoreWriter::waitFor(std::uint64_t stamp) {
  std::unique_lock lock(mutex_);
  // A stamp that was never saved (or folded into a newer one) waits for what is queued.
  written_.wait(lock, [&] { return writtenStamp_ >= stamp || (!scheduled_ && !queuedText_); });
  return lastOutcome_;
}

void StoreWriter::flush() {
  std::unique_lock lock(mutex_);
  written_.wait(lock, [&] { return !scheduled_; });
}

void StoreWriter::setFailureListener(FailureListener listener) {
  std::lock_guard lock(mutex_);
  onFailure_ = std::move(listener);
}

}  // namespace lumaro::store
