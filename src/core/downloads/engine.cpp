#include "core/downloads/engine.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>

#include "core/base/text.h"
#include "core/covers/covers.h"
#include "core/downloads/active_file.h"
#include "core/downloads/progress.h"
#include "core/downloads/segmented_transfer.h"
#include "core/downloads/transfer_parts.h"
#include "core/net/fetch.h"
#include "core/net/http_client.h"
#include "core/net/url.h"
#include "core/store/history.h"

namespace lumaro::downloads {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kWriteBufferBytes = 4194304;

// The target file behind a 4 MiB write buffer, so the disk sees few large writes.
class BufferedFile {
 public:
  Result<void> open(const std::string& path, bool append) {
    close();
    auto opened = base::OutputFile::open(
        path, append ? base::OutputFile::Mode::append : base::OutputFile::Mode::truncate);
    if (!opened) return std::unexpected(opened.error());
    file_ = std::move(*opened);
    buffer_.reserve(kWriteBufferBytes);
    return {};
  }
  bool isOpen() const { return file_.isOpen(); }
  std::optional<base::FileIdentity> identity() const { return file_.identity(); }

  Result<void> write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kWriteBufferBytes) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    if (bytes.size() >= kWriteBufferBytes) return file_.write(bytes);
    buffer_.append(bytes);
    return {};
  }

  // The buffer keeps its memory: a fresh 4 MiB block per flush would be new pages for the
  // kernel to fault in on every one, a large part of the CPU time of a fast transfer.
  Result<void> flush() {
    auto written = file_.write(buffer_);
    buffer_.clear();
    return written;
  }

  void close() {
    file_.close();
    buffer_.clear();
  }

 private:
  base::OutputFile file_;
  std::string buffer_;
};

// How a response is written into the file.
enum class Placement {
  append,         // a 206 that starts at the offset asked for
  fromStart,      // anything else that can be written from byte 0
  askWholeAgain,  // a 206 that starts elsewhere: its bytes belong at no place we can write
};

// The transfer's view of one exchange: the file, the running count and the progress.
class TransferSink final : public net::BodySink {
 public:
  // `takeOver`, when given, sees a whole-file answer first and may claim it for a transfer in
  // segments; this exchange then ends without a byte written.
  using TakeOver = std::function<bool(const net::Response&)>;

  TransferSink(Services& ctx, const DownloadItem& item, std::int64_t offset, std::stop_token cancel,
               TakeOver takeOver = {})
      : ctx_(ctx),
        item_(item),
        offset_(offset),
        cancel_(std::move(cancel)),
        takeOver_(std::move(takeOver)) {}

  bool onResponse(const net::Response& response) override {
    if (response.status == 416 && offset_ > 0) {
      // Nothing lies past the partial file: it is the whole file already when its length is the
      // server's; otherwise it is some other file, and the whole one is asked for.
      if (unsatisfiedRangeLength(response.header("content-range")) == offset_) {
        alreadyWhole_ = true;
      } else {
        askWholeAgain_ = true;
      }
      return false;
    }
    if (response.status >= 400) {
      error_ = httpStatusError(response.status);
      return false;
    }
    if (offset_ == 0 && response.status == 200 && takeOver_ && takeOver_(response)) {
      handedOver_ = true;
      return false;
    }
    const std::int64_t length = response.contentLength;
    std::int64_t total = length;
    const std::string etag = response.header("etag");
    const std::string lastModified = response.header("last-modified");
    switch (placementOf(response)) {
      case Placement::append:
        // A server that ignored If-Range and names the file differently now sends bytes of
        // another file: they are not spliced onto the partial one.
        if (!sameValidator(item_.etag, etag) || !sameValidator(item_.lastModified, lastModified)) {
          askWholeAgain_ = true;
          return false;
        }
        total = length >= 0 ? length + offset_ : -1;
        // Without validators the length is what tells the file: another length is another
        // file, whose bytes do not continue the partial one.
        if (auto range = parseContentRange(response.header("content-range"));
            range && range->total >= 0) {
          total = range->total;
          if (item_.TotalSize > 0 && range->total != item_.TotalSize) {
            askWholeAgain_ = true;
            return false;
          }
        }
        break;
      case Placement::fromStart:
        offset_ = 0;
        break;
      case Placement::askWholeAgain:
        askWholeAgain_ = true;
        return false;
    }
    if (auto opened = file_.open(item_.Path, offset_ > 0); !opened) {
      error_ = opened.error();
      return false;
    }
    count_ = offset_;
    total_ = total;
    etag_ = etag;
    lastModified_ = lastModified;
    meter_.emplace(total, ProgressMeter::Clock::now());
    auto startedAt = std::chrono::system_clock::now();
    ctx_.downloads.with([&](std::map<std::string, DownloadItem>& items) {
      auto it = items.find(item_.ID);
      if (it == items.end()) return;
      it->second.TotalSize = total;
      it->second.Downloaded = offset_;
      it->second.startedAt = startedAt;
      it->second.etag = etag;
      it->second.lastModified = lastModified;
    });
    saveActiveDownloads(ctx_);
    lastCheckpoint_ = ProgressMeter::Clock::now();
    return true;
  }

  bool onData(std::string_view bytes) override {
    if (cancel_.stop_requested()) return false;
    if (auto written = file_.write(bytes); !written) {
      error_ = written.error();
      return false;
    }
    count_ += static_cast<std::int64_t>(bytes.size());
    publish(false);
    return !error_;
  }

  // The end of the body: the buffer goes to disk and the final progress is shown. Answers the
  // file that was written.
  Result<base::FileIdentity> finish() {
    if (auto flushed = file_.flush(); !flushed) return std::unexpected(flushed.error());
    auto identity = file_.identity();
    publish(true);
    file_.close();
    if (!identity) return std::unexpected(fileError("cannot look at", item_.Path));
    return *identity;
  }
  std::int64_t count() const { return count_; }

  // A failure or a cancellation: whatever arrived reaches the disk before the file is closed,
  // so a retry resumes after every byte of it (a cancelled download's file is removed after).
  void closePartial() {
    if (file_.isOpen()) (void)file_.flush();
    file_.close();
  }

  bool opened() const { return meter_.has_value(); }
  // What the answer being written said of the file.
  std::int64_t total() const { return total_; }
  const std::string& etag() const { return etag_; }
  const std::string& lastModified() const { return lastModified_; }
  bool handedOver() const { return handedOver_; }
  bool askWholeAgain() const { return askWholeAgain_; }
  bool alreadyWhole() const { return alreadyWhole_; }
  const std::optional<Error>& error() const { return error_; }

 private:
  Placement placementOf(const net::Response& response) const {
    if (response.status != 206) return Placement::fromStart;
    auto range = parseContentRange(response.header("content-range"));
    if (!range) return Placement::askWholeAgain;
    if (offset_ > 0 && range->first == offset_) return Placement::append;
    if (range->first == 0) return Placement::fromStart;
    return Placement::askWholeAgain;
  }

  void publish(bool force) {
    const auto now = ProgressMeter::Clock::now();
    auto report = meter_->update(now, count_, force);
    if (!report) return;
    publishProgress(ctx_, item_.ID, std::move(*report));
    if (now - lastCheckpoint_ >= kCheckpointInterval) {
      lastCheckpoint_ = now;
      // The buffer goes to disk first, so the checkpoint never counts bytes a kill would lose.
      if (auto flushed = file_.flush(); !flushed) {
        error_ = flushed.error();
        return;
      }
      saveActiveDownloads(ctx_);
    }
  }

  Services& ctx_;
  const DownloadItem& item_;
  std::int64_t offset_;
  std::stop_token cancel_;
  BufferedFile file_;
  std::int64_t count_ = 0;
  std::int64_t total_ = -1;
  std::string etag_;
  std::string lastModified_;
  std::optional<ProgressMeter> meter_;
  ProgressMeter::Clock::time_point lastCheckpoint_{};
  std::optional<Error> error_;
  TakeOver takeOver_;
  bool askWholeAgain_ = false;
  bool alreadyWhole_ = false;
  bool handedOver_ = false;
};

net::ClientOptions downloadClientOptions(const DownloadEngineState& engine) {
  net::ClientOptions options;
  options.stallBytesPerSecond = engine.stallBytesPerSecond;
  options.stallTime = engine.stallTime;
  options.overallLimit = 0ms;  // a film may take hours
  options.connectLimit = 15s;
  options.headersLimit = 30s;
  options.cookies = false;
  options.readBufferBytes = 1 << 20;  // 1 MiB reads feed the 4 MiB write buffer
  return options;
}

}  // namespace

net::Headers requestHeaders(const DownloadItem& item, std::int64_t first, std::int64_t last) {
  net::Headers headers = {{"User-Agent", net::kBrowserUserAgent}, {"Accept-Encoding", "identity"}};
  if (!item.pageURL.empty()) headers.emplace_back("Referer", item.pageURL);
  if (first > 0 || last >= 0) {
    std::string range = "bytes=";
    range += std::to_string(first);
    range += '-';
    if (last >= 0) range += std::to_string(last);
    headers.emplace_back("Range", std::move(range));
    // The server sends the rest only while the file is the one the partial file began; else
    // the whole file, which is then written from its start. A weak tag cannot name a range.
    if (!item.etag.empty() && !item.etag.starts_with("W/")) {
      headers.emplace_back("If-Range", item.etag);
    } else if (!item.lastModified.empty()) {
      headers.emplace_back("If-Range", item.lastModified);
    }
  }
  return headers;
}

void publishProgress(Services& ctx, const std::string& id, ProgressReport report) {
  ctx.downloads.with([&](std::map<std::string, DownloadItem>& items) {
    auto it = items.find(id);
    if (it == items.end()) return;
    it->second.Progress = report.percent;
    it->second.Downloaded = report.downloaded;
    it->second.InfoStr = std::move(report.info);
  });
}

bool sameValidator(const std::string& kept, const std::string& sent) {
  return kept.empty() || sent.empty() || kept == sent;
}

Error fileError(std::string_view what, const std::string& path) {
  const int number = errno;
  std::string text(what);
  text += ' ';
  text += path;
  return systemError(number, std::move(text));
}

Result<void> checkFinishedFile(const std::string& path, const base::FileIdentity& written,
                               std::int64_t total) {
  const auto found = base::fileAt(path);
  if (!found) {
    return fail(ErrorCode::changed_on_disk, "the file was removed while it was written: " + path);
  }
  if (found->identity != written) {
    return fail(ErrorCode::changed_on_disk, "another file took the download's place: " + path);
  }
  if (total >= 0 && found->size != total) {
    return fail(ErrorCode::changed_on_disk, "the file holds " + std::to_string(found->size) +
                                                " bytes instead of " + std::to_string(total) +
                                                ": " + path);
  }
  return {};
}

ConnectionLease::ConnectionLease(ConnectionBudget& budget, std::string host)
    : budget_(budget), host_(std::move(host)), held_(budget_.acquire(host_, 1)) {}

ConnectionLease::~ConnectionLease() {
  budget_.release(host_, held_);
}

int ConnectionLease::grow(int wanted) {
  int more = budget_.acquireExtra(host_, wanted);
  held_ += more;
  return more;
}

void ConnectionLease::shrink() {
  int held = held_.load();
  while (held > 1 && !held_.compare_exchange_weak(held, held - 1)) {
  }
  if (held > 1) budget_.release(host_, 1);
}

Error interruptedError() {
  return Error{"the program ended during the download", ErrorCode::interrupted};
}

std::string partFilePath(const std::string& path) {
  return path + ".part";
}

namespace {

void failDownload(Services& ctx, const DownloadItem& item, const Error& error) {
  ctx.log.logMsg("Download error: " + error.message);
  ctx.downloads.with([&](std::map<std::string, DownloadItem>& items) {
    auto it = items.find(item.ID);
    if (it == items.end()) return;
    it->second.Status = kStatusFailed;
    it->second.failure = error;
    // The speed and time left of a transfer that ended mean nothing now.
    it->second.InfoStr.clear();
  });
  saveActiveDownloads(ctx);
}

void completeDownload(Services& ctx, const DownloadItem& item) {
  std::string coverPath = covers::saveCoverOffline(ctx.covers, item.movieID, item.coverURL);
  ctx.downloads.with([&](std::map<std::string, DownloadItem>& items) { items.erase(item.ID); });
  store::HistoryItem entry;
  entry.ID = item.ID;
  entry.Title = item.Title;
  entry.Filepath = item.Path;
  entry.Date = store::historyDate(std::chrono::system_clock::now());
  entry.Cover = coverPath;
  ctx.store.with([&](store::StoreState& state) { state.history.append(std::move(entry)); });
  // The history is on disk before the active file drops the download: a crash between the two
  // leaves it in both files, and loading the active file skips what the history holds.
  if (auto saved = store::saveHistory(ctx.store, ctx.writers.history).wait(); !saved) {
    ctx.log.logMsg("History not saved: " + saved.error().message);
  }
  saveActiveDownloads(ctx);
  ctx.log.logMsg("Download completed: " + item.Title);
}

// Completes the download when the file at its path is the one written with every byte;
// otherwise the row fails, its bytes unclaimed.
void completeWritten(Services& ctx, const DownloadItem& item, const base::FileIdentity& written,
                     std::int64_t total) {
  if (auto checked = checkFinishedFile(item.Path, written, total); !checked) {
    failDownload(ctx, item, checked.error());
    return;
  }
  completeDownload(ctx, item);
}

// `written`: the file the transfer wrote (the path, or the part file of a segmented one).
void cancelDownloadTransfer(Services& ctx, const DownloadItem& item, const std::string& written) {
  std::error_code ec;
  std::filesystem::remove(written, ec);
  ctx.downloads.with([&](std::map<std::string, DownloadItem>& items) { items.erase(item.ID); });
  saveActiveDownloads(ctx);
  ctx.log.logMsg("Download cancelled: " + item.Title);
}

std::string hostOf(const std::string& url) {
  auto parts = net::urlParts(url);
  return parts ? parts->host : std::string();
}

// A whole-file answer worth fetching in segments: long enough, from a server that takes byte
// ranges, and not compressed (ranges of a compressed body do not line up with the file).
bool segmentable(Services& ctx, const net::Response& response) {
  const std::string encoding = base::asciiLower(response.header("content-encoding"));
  return response.contentLength >= ctx.engine.segmentedFromBytes &&
         base::asciiLower(response.header("accept-ranges")).find("bytes") != std::string::npos &&
         (encoding.empty() || encoding == "identity");
}

// Whether the item's ranges can be continued: a map of its length, and a part file of it.
bool resumableSegments(const DownloadItem& item) {
  std::error_code ec;
  auto size = std::filesystem::file_size(partFilePath(item.Path), ec);
  return !ec && isSegmentMapOf(item.segments, item.TotalSize) &&
         static_cast<std::int64_t>(size) == item.TotalSize;
}

// The ranges are given up: the part file goes, and the item no longer names them.
void dropSegments(Services& ctx, DownloadItem& item) {
  std::error_code ec;
  std::filesystem::remove(partFilePath(item.Path), ec);
  item.segments.clear();
  storeSegments(ctx, item.ID, {});
}

// Runs a transfer in segments to its end. False when it must start over on one connection.
bool finishSegmented(Services& ctx, net::HttpClient& client, DownloadItem& item, SegmentPlan plan,
                     std::stop_token cancel, std::stop_token stop, ConnectionLease& lease) {
  // Kept for the outcome: the transfer below takes its own copy.
  const std::stop_token ended = stop;
  item.TotalSize = plan.total;
  const std::int64_t done = doneBytes(plan.segments);
  auto startedAt = std::chrono::system_clock::now();
  ctx.downloads.with([&](std::map<std::string, DownloadItem>& items) {
    auto it = items.find(item.ID);
    if (it == items.end()) return;
    it->second.TotalSize = plan.total;
    it->second.Downloaded = done;
    it->second.startedAt = startedAt;
    it->second.etag = item.etag;
    it->second.lastModified = item.lastModified;
  });
  SegmentedOutcome outcome =
      fetchSegments(ctx, client, item, std::move(plan), cancel, std::move(stop), lease);
  const std::string part = partFilePath(item.Path);
  switch (outcome.end) {
    case SegmentedEnd::completed:
      if (!outcome.written) {
        storeSegments(ctx, item.ID, std::move(outcome.segments));
        failDownload(ctx, item, fileError("cannot look at", part));
        return true;
      }
      if (std::rename(part.c_str(), item.Path.c_str()) != 0) {
        storeSegments(ctx, item.ID, std::move(outcome.segments));
        failDownload(ctx, item, fileError("cannot rename", part));
        return true;
      }
      completeWritten(ctx, item, *outcome.written, item.TotalSize);
      return true;
    case SegmentedEnd::cancelled:
      cancelDownloadTransfer(ctx, item, part);
      return true;
    case SegmentedEnd::failed:
      storeSegments(ctx, item.ID, std::move(outcome.segments));
      failDownload(ctx, item,
                   ended.stop_requested() ? interruptedError()
                   : outcome.error        ? *outcome.error
                                          : Error{"no response", ErrorCode::network});
      return true;
    case SegmentedEnd::wholeAgain:
      break;
  }
  dropSegments(ctx, item);
  return false;
}

}  // namespace

void storeSegments(Services& ctx, const std::string& id, std::vector<Segment> segments) {
  ctx.downloads.with([&](std::map<std::string, DownloadItem>& items) {
    auto it = items.find(id);
    if (it != items.end()) it->second.segments = std::move(segments);
  });
}

std::optional<ContentRange> parseContentRange(std::string_view header) {
  constexpr std::string_view unit = "bytes ";
  header = base::trimBlanks(header, " \t");
  if (base::asciiLower(header.substr(0, unit.size())) != unit) return std::nullopt;
  header.remove_prefix(unit.size());
  const char* at = header.data();
  const char* end = header.data() + header.size();
  auto number = [&](std::int64_t& out) {
    auto [next, ec] = std::from_chars(at, end, out);
    if (ec != std::errc() || out < 0) return false;
    at = next;
    return true;
  };
  ContentRange range;
  if (!number(range.first) || at == end || *at++ != '-') return std::nullopt;
  if (!number(range.last) || at == end || *at++ != '/') return std::nullopt;
  if (end - at == 1 && *at == '*') {
    range.total = -1;
  } else if (!number(range.total) || at != end || range.last >= range.total) {
    return std::nullopt;
  }
  if (range.last < range.first) return std::nullopt;
  return range;
}

std::int64_t unsatisfiedRangeLength(std::string_view header) {
  constexpr std::string_view prefix = "bytes */";
  std::size_t at = header.find_first_not_of(" \t");
  if (at == std::string_view::npos) return -1;
  header.remove_prefix(at);
  if (base::asciiLower(header.substr(0, prefix.size())) != prefix) return -1;
  header.remove_prefix(prefix.size());
  std::int64_t length = -1;
  auto [end, ec] = std::from_chars(header.data(), header.data() + header.size(), length);
  if (ec != std::errc() || end != header.data() + header.size() || length < 0) return -1;
  return length;
}

void doDownload(Services& ctx, std::stop_token cancel, std::stop_token shutdown, DownloadItem item,
                std::int64_t offset) {
  // One stop for the request: a cancel and the program closing both end it at once.
  std::stop_source requestStop;
  std::stop_callback onCancel(cancel, [&] { requestStop.request_stop(); });
  std::stop_callback onShutdown(shutdown, [&] { requestStop.request_stop(); });

  net::HttpClient client(ctx.network, downloadClientOptions(ctx.engine));
  int stallResumesLeft = ctx.engine.stallResumes;
  ConnectionLease lease(ctx.engine.connections, hostOf(item.URL));
  const int connections = ctx.store.with(
      [](const store::StoreState& state) { return state.config.connectionsPerDownload; });
  bool maySegment = connections > 1;

  if (!item.segments.empty()) {
    if (resumableSegments(item)) {
      SegmentPlan plan{item.URL, item.TotalSize, item.segments, false, connections};
      if (finishSegmented(ctx, client, item, std::move(plan), cancel, requestStop.get_token(),
                          lease)) {
        return;
      }
      maySegment = false;
    } else {
      dropSegments(ctx, item);
    }
    offset = 0;
  }

  bool askedWhole = false;  // the whole file is asked for again once, not in a loop
  for (;;) {
    std::optional<SegmentPlan> plan;
    TransferSink::TakeOver takeOver;
    if (maySegment) {
      takeOver = [&](const net::Response& response) {
        if (!segmentable(ctx, response)) return false;
        plan = SegmentPlan{response.url.empty() ? item.URL : response.url,
                           response.contentLength,
                           {},
                           true,
                           connections};
        item.etag = response.header("etag");
        item.lastModified = response.header("last-modified");
        return true;
      };
    }
    TransferSink sink(ctx, item, offset, cancel, std::move(takeOver));
    net::Request request{item.URL, requestHeaders(item, offset), requestStop.get_token()};
    net::Exchange exchange = client.get(request, sink);

    // Every cancellation takes the cancel path, also one that cut a waiting read short.
    if (cancel.stop_requested()) {
      sink.closePartial();
      cancelDownloadTransfer(ctx, item, item.Path);
      return;
    }
    if (sink.handedOver() && plan) {
      if (finishSegmented(ctx, client, item, std::move(*plan), cancel, requestStop.get_token(),
                          lease)) {
        return;
      }
      // The ranges cannot be spliced: the whole file again, over one connection.
      maySegment = false;
      offset = 0;
      continue;
    }
    if (sink.alreadyWhole()) {
      completeDownload(ctx, item);
      return;
    }
    if (sink.askWholeAgain() && !askedWhole) {
      askedWhole = true;
      offset = 0;
      continue;
    }
    std::optional<Error> error = sink.error() ? sink.error() : exchange.error;
    if (!error && sink.askWholeAgain()) {
      error = Error{"the server sent a range not asked for", ErrorCode::changed_on_server};
    }
    if (!error && !sink.opened()) error = Error{"no response", ErrorCode::network};
    std::optional<base::FileIdentity> written;
    if (!error) {
      if (auto finished = sink.finish(); !finished) {
        error = finished.error();
      } else {
        written = *finished;
      }
    }
    // A transfer the closing program ended was interrupted, whatever the connection said.
    if (error && shutdown.stop_requested()) error = interruptedError();
    if (error) {
      sink.closePartial();
      // A stalled connection is dropped and the rest asked for on a new one, a few times.
      if (error->code == ErrorCode::stalled && sink.opened() && stallResumesLeft-- > 0) {
        ctx.log.logMsg("Download stalled, resuming: " + item.Title);
        std::error_code ec;
        auto size = std::filesystem::file_size(item.Path, ec);
        offset = ec ? 0 : static_cast<std::int64_t>(size);
        item.TotalSize = sink.total();
        item.etag = sink.etag();
        item.lastModified = sink.lastModified();
        continue;
      }
      failDownload(ctx, item, *error);
      return;
    }
    completeWritten(ctx, item, *written, sink.total());
    return;
  }
}

}  // namespace lumaro::downloads
