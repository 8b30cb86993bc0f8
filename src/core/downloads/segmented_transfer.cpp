#include "core/downloads/segmented_transfer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/downloads/active_file.h"
#include "core/downloads/engine.h"

namespace lumaro::downloads {

namespace {

using namespace std::chrono_literals;

// A connection that fails this many times in a row without writing a byte gives up its range.
constexpr int kFailuresInRow = 5;
constexpr auto kRetryPause = 200ms;
constexpr auto kProgressTick = 200ms;

std::string rangeText(std::int64_t first, std::int64_t last) {
  std::string text = std::to_string(first);
  text += '-';
  text += std::to_string(last);
  return text;
}

// What one request for a range came to.
enum class Step {
  rangeDone,   // the range is on disk, or was cut and its share is on disk
  retry,       // dropped, wrong or refused for another reason: ask again
  refused,     // 429 or 503: the host wants fewer connections
  wholeAgain,  // 200, another length or another validator: the ranges cannot be spliced
  fatal,       // the part file cannot be written
};

class Transfer {
 public:
  Transfer(Services& ctx, net::HttpClient& client, const DownloadItem& item, SegmentPlan plan,
           std::stop_token cancel, std::stop_token stop, ConnectionLease& lease)
      : ctx_(ctx),
        client_(client),
        item_(item),
        plan_(std::move(plan)),
        cancel_(std::move(cancel)),
        lease_(lease),
        onStop_(stop, [this] { halt_.request_stop(); }),
        table_({}, ctx.engine.minSplitBytes) {}

  SegmentedOutcome run();

  // The sink's view of the table, each under the lock.
  std::int64_t reserve(std::size_t index, std::int64_t at, std::int64_t length) {
    std::lock_guard lock(mutex_);
    return table_.reserve(index, at, length);
  }
  void commit(std::size_t index) {
    std::lock_guard lock(mutex_);
    table_.commit(index);
  }
  std::stop_token haltToken() const { return halt_.get_token(); }
  const base::OutputFile& file() const { return file_; }
  const DownloadItem& item() const { return item_; }
  std::int64_t total() const { return plan_.total; }

 private:
  void work();
  Step fetchOnce(std::size_t index, std::optional<Error>& error);
  void pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, halt_.get_token(), delay, [] { return false; });
  }
  void keepMap(std::vector<Segment> segments) {
    storeSegments(ctx_, item_.ID, std::move(segments));
    saveActiveDownloads(ctx_);
  }
  Result<void> openPartFile();

  Services& ctx_;
  net::HttpClient& client_;
  const DownloadItem& item_;
  SegmentPlan plan_;
  std::stop_token cancel_;
  ConnectionLease& lease_;
  std::stop_source halt_;  // ends every connection: cancel, shutdown, a whole-file answer
  std::stop_callback<std::function<void()>> onStop_;
  base::OutputFile file_;

  std::mutex mutex_;
  std::condition_variable_any changed_;
  SegmentTable table_;
  int running_ = 0;
  bool wholeAgain_ = false;
  std::optional<Error> fatal_;
  std::optional<Error> lastError_;
};

// One range request's answer, checked before a byte of it is written.
class SegmentSink final : public net::BodySink {
 public:
  SegmentSink(Transfer& transfer, std::size_t index, std::int64_t first, std::int64_t last)
      : transfer_(transfer), index_(index), first_(first), last_(last), at_(first) {}

  bool onResponse(const net::Response& response) override {
    if (response.status == 429 || response.status == 503) {
      return stopWith(Step::refused, httpStatusError(response.status));
    }
    // A whole file for a range: the server no longer honours ranges, or If-Range found the file
    // changed. Either way its bytes are not spliced into the ranges on disk.
    if (response.status == 200) return stopWith(Step::wholeAgain, "the server sent the whole file");
    // A server that refuses the ranges it offered is read over one connection from the start.
    if (response.status == 416) return stopWith(Step::wholeAgain, "the server refused a range");
    if (response.status != 206) return stopWith(Step::retry, httpStatusError(response.status));
    const DownloadItem& item = transfer_.item();
    if (!sameValidator(item.etag, response.header("etag")) ||
        !sameValidator(item.lastModified, response.header("last-modified"))) {
      return stopWith(Step::wholeAgain, "the file changed on the server");
    }
    std::string header = response.header("content-range");
    auto range = parseContentRange(header);
    if (range && range->total >= 0 && range->total != transfer_.total()) {
      return stopWith(Step::wholeAgain, "the file changed length on the server");
    }
    const std::int64_t length = last_ - first_ + 1;
    if (!range || range->first != first_ || range->last != last_ ||
        (response.contentLength >= 0 && response.contentLength != length)) {
      return stopWith(Step::retry, wrongRangeText(header));
    }
    return true;
  }

  bool onData(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (transfer_.haltToken().stop_requested()) return false;
      std::int64_t fits = transfer_.reserve(index_, at_, static_cast<std::int64_t>(bytes.size()));
      // The range was cut for another connection: what lies past the cut is its work.
      if (fits == 0) return stopWith(Step::rangeDone, std::optional<Error>());
      const std::string_view piece = bytes.substr(0, static_cast<std::size_t>(fits));
      if (auto written = transfer_.file().writeAt(piece, at_); !written) {
        return stopWith(Step::fatal, written.error());
      }
      transfer_.commit(index_);
      at_ += fits;
      wrote_ = true;
      bytes.remove_prefix(static_cast<std::size_t>(fits));
    }
    return true;
  }

  std::optional<Step> step() const { return step_; }
  const std::optional<Error>& error() const { return error_; }
  bool wrote() const { return wrote_; }

 private:
  std::string wrongRangeText(const std::string& header) const {
    std::string text = "the server sent range \"";
    text += header;
    text += "\" for ";
    text += rangeText(first_, last_);
    return text;
  }

  bool stopWith(Step step, std::string message) {
    return stopWith(step, message.empty() ? std::optional<Error>() : Error{std::move(message)});
  }
  bool stopWith(Step step, std::optional<Error> error) {
    step_ = step;
    if (error) error_ = std::move(error);
    return false;
  }

  Transfer& transfer_;
  std::size_t index_;
  std::int64_t first_;
  std::int64_t last_;
  std::int64_t at_;
  bool wrote_ = false;
  std::optional<Step> step_;
  std::optional<Error> error_;
};

Step Transfer::fetchOnce(std::size_t index, std::optional<Error>& error) {
  std::int64_t first = 0;
  std::int64_t last = 0;
  {
    std::lock_guard lock(mutex_);
    const Segment& segment = table_.segment(index);
    first = segment.next();
    last = segment.end - 1;
  }
  if (first > last) return Step::rangeDone;
  SegmentSink sink(*this, index, first, last);
  net::Request request{plan_.url, requestHeaders(item_, first, last), halt_.get_token()};
  net::Exchange exchange = client_.get(request, sink);
  error = sink.error() ? sink.error() : exchange.error;
  if (sink.step()) return *sink.step();
  // A drop after some bytes made progress: the rest of the range is asked for at once.
  if (error) return sink.wrote() ? Step::rangeDone : Step::retry;
  std::lock_guard lock(mutex_);
  if (table_.segment(index).remaining() == 0) return Step::rangeDone;
  // The answer ended before its range did; what arrived is kept and the rest asked for again.
  if (!error) {
    std::string text = "the range ";
    text += rangeText(first, last);
    text += " ended early";
    error = Error{std::move(text)};
  }
  return sink.wrote() ? Step::rangeDone : Step::retry;
}

void Transfer::work() {
  // The range this worker fetches; kNoRange between ranges.
  constexpr std::size_t kNoRange = static_cast<std::size_t>(-1);
  std::size_t index = kNoRange;
  int failures = 0;
  bool counted = true;  // whether this worker still counts as running
  while (!halt_.stop_requested()) {
    if (index == kNoRange) {
      std::lock_guard lock(mutex_);
      index = table_.claim().value_or(kNoRange);
      if (index == kNoRange) break;
    }
    std::optional<Error> error;
    Step step = fetchOnce(index, error);
    if (step == Step::rangeDone) {
      failures = 0;
      std::lock_guard lock(mutex_);
      // A range left unfinished (dropped after some bytes) is asked for again by this worker.
      if (table_.segment(index).remaining() == 0) {
        table_.release(index);
        index = kNoRange;
      }
      continue;
    }
    if (step == Step::wholeAgain || step == Step::fatal) {
      std::lock_guard lock(mutex_);
      if (step == Step::wholeAgain) wholeAgain_ = true;
      if (step == Step::fatal) fatal_ = error;
      halt_.request_stop();
      break;
    }
    if (step == Step::refused) {
      lease_.refused();
      std::lock_guard lock(mutex_);
      // The others take the range over; the last connection of the download stays and retries.
      if (running_ > 1) {
        table_.release(index);
        index = kNoRange;
        --running_;
        counted = false;
        lastError_ = error;
        changed_.notify_all();
        break;
      }
    }
    if (++failures >= kFailuresInRow) {
      std::lock_guard lock(mutex_);
      lastError_ = error;
      break;
    }
    pause(kRetryPause * failures);
  }
  lease_.shrink();
  std::lock_guard lock(mutex_);
  if (index != kNoRange) table_.release(index);
  if (counted) --running_;
  changed_.notify_all();
}

Result<void> Transfer::openPartFile() {
  auto opened = base::OutputFile::open(partFilePath(item_.Path), base::OutputFile::Mode::update);
  if (!opened) return std::unexpected(opened.error());
  file_ = std::move(*opened);
  // The whole length is taken at once, so a full disk shows before the transfer, not inside it.
  if (plan_.freshFile) return file_.reserve(plan_.total);
  return {};
}

SegmentedOutcome Transfer::run() {
  SegmentedOutcome outcome;
  const int connections = 1 + lease_.grow(std::max(0, plan_.connections - 1));
  std::vector<Segment> segments =
      plan_.segments.empty() ? splitEvenly(plan_.total, connections) : plan_.segments;
  table_ = SegmentTable(segments, ctx_.engine.minSplitBytes);
  // The map is stored before the part file is made, so a crash never leaves a part file whose
  // ranges nobody knows.
  keepMap(segments);
  if (auto opened = openPartFile(); !opened) {
    file_.close();
    // A fresh part file whose space could not be taken holds nothing worth keeping; a link at
    // its name, which the open refused, goes as the link itself.
    std::error_code ec;
    if (plan_.freshFile) std::filesystem::remove(partFilePath(item_.Path), ec);
    outcome.error = opened.error();
    outcome.segments = segments;
    return outcome;
  }

  const std::int64_t startCount = table_.done();
  ProgressMeter meter(plan_.total, ProgressMeter::Clock::now());
  auto lastCheckpoint = ProgressMeter::Clock::now();
  publishProgress(ctx_, item_.ID, *meter.update(lastCheckpoint, startCount, true));
  std::vector<std::jthread> workers;
  running_ = connections;
  for (int i = 0; i < connections; ++i)
    workers.emplace_back([this] { work(); });

  for (bool finished = false; !finished;) {
    std::vector<Segment> map;
    std::int64_t count = 0;
    bool checkpoint = false;
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, kProgressTick, [this] { return running_ == 0; });
      finished = running_ == 0;
      count = table_.done();
      auto now = ProgressMeter::Clock::now();
      checkpoint = !finished && now - lastCheckpoint >= kCheckpointInterval;
      if (checkpoint) {
        lastCheckpoint = now;
        map = table_.snapshot();
      }
    }
    if (auto report = meter.update(ProgressMeter::Clock::now(), count, finished)) {
      publishProgress(ctx_, item_.ID, std::move(*report));
    }
    if (checkpoint) keepMap(std::move(map));
  }
  workers.clear();
  outcome.written = file_.identity();
  file_.close();

  outcome.segments = table_.snapshot();
  if (cancel_.stop_requested()) {
    outcome.end = SegmentedEnd::cancelled;
  } else if (wholeAgain_) {
    outcome.end = SegmentedEnd::wholeAgain;
  } else if (fatal_) {
    outcome.error = fatal_;
  } else if (table_.complete()) {
    outcome.end = SegmentedEnd::completed;
  } else {
    outcome.error = lastError_ ? lastError_ : Error{"request cancelled"};
  }
  return outcome;
}

}  // namespace

SegmentedOutcome fetchSegments(Services& ctx, net::HttpClient& client, const DownloadItem& item,
                               SegmentPlan plan, std::stop_token cancel, std::stop_token stop,
                               ConnectionLease& lease) {
  Transfer transfer(ctx, client, item, std::move(plan), std::move(cancel), std::move(stop), lease);
  return transfer.run();
}

}  // namespace lumaro::downloads
