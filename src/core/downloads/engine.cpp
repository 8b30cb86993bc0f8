#include "core/downloads/engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>

#include "core/base/text.h"
#include "core/covers/covers.h"
#include "core/downloads/active_file.h"
#include "core/downloads/progress.h"
#include "core/net/fetch.h"
#include "core/net/http_client.h"
#include "core/store/history.h"

namespace lumaro::downloads {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kWriteBufferBytes = 4194304;
// While bytes flow the active downloads file is written this seldom: the count it keeps is only
// shown, a resume starts at the partial file's size.
constexpr auto kCheckpointInterval = 5s;

std::string systemError(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// The target file behind a 4 MiB write buffer, so the disk sees few large writes.
class BufferedFile {
 public:
  BufferedFile() = default;
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  ~BufferedFile() { close(); }

  Result<void> open(const std::string& path, bool append) {
    close();
    path_ = path;
    fd_ =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd_ < 0) return fail(systemError("cannot open", path));
    buffer_.reserve(kWriteBufferBytes);
    return {};
  }
  bool isOpen() const { return fd_ >= 0; }

  Result<void> write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kWriteBufferBytes) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    if (bytes.size() >= kWriteBufferBytes) return writeAll(bytes);
    buffer_.append(bytes);
    return {};
  }

  // The buffer keeps its memory: a fresh 4 MiB block per flush would be new pages for the
  // kernel to fault in on every one, a large part of the CPU time of a fast transfer.
  Result<void> flush() {
    auto written = writeAll(buffer_);
    buffer_.clear();
    return written;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
  }

 private:
  Result<void> writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(systemError("cannot write", path_));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  std::string path_;
  int fd_ = -1;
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
  TransferSink(Services& ctx, const DownloadItem& item, std::int64_t offset, std::stop_token cancel)
      : ctx_(ctx), item_(item), offset_(offset), cancel_(std::move(cancel)) {}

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
      error_ = Error{"HTTP " + std::to_string(response.status)};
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
    return true;
  }

  // The end of the body: the buffer goes to disk and the final progress is shown.
  Result<void> finish() {
    if (auto flushed = file_.flush(); !flushed) return flushed;
    publish(true);
    file_.close();
    return {};
  }

  // A failure or a cancellation: whatever arrived reaches the disk before the file is closed,
  // so a retry resumes after every byte of it (a cancelled download's file is removed after).
  void closePartial() {
    if (file_.isOpen()) (void)file_.flush();
    file_.close();
  }

  bool opened() const { return meter_.has_value(); }
  bool askWholeAgain() const { return askWholeAgain_; }
  bool alreadyWhole() const { return alreadyWhole_; }
  const std::optional<Error>& error() const { return error_; }

 private:
  // Two validators disagree only when both are known.
  static bool sameValidator(const std::string& kept, const std::string& sent) {
    return kept.empty() || sent.empty() || kept == sent;
  }

  Placement placementOf(const net::Response& response) const {
    if (response.status != 206) return Placement::fromStart;
    std::int64_t start = contentRangeStart(response.header("content-range"));
    if (offset_ > 0 && start == offset_) return Placement::append;
    if (start == 0) return Placement::fromStart;
    return Placement::askWholeAgain;
  }

  void publish(bool force) {
    const auto now = ProgressMeter::Clock::now();
    auto report = meter_->update(now, count_, force);
    if (!report) return;
    ctx_.downloads.with([&](std::map<std::string, DownloadItem>& items) {
      auto it = items.find(item_.ID);
      if (it == items.end()) return;
      it->second.Progress = report->percent;
      it->second.Downloaded = report->downloaded;
      it->second.InfoStr = std::move(report->info);
    });
    if (now - lastCheckpoint_ >= kCheckpointInterval) {
      lastCheckpoint_ = now;
      saveActiveDownloads(ctx_);
    }
  }

  Services& ctx_;
  const DownloadItem& item_;
  std::int64_t offset_;
  std::stop_token cancel_;
  BufferedFile file_;
  std::int64_t count_ = 0;
  std::optional<ProgressMeter> meter_;
  ProgressMeter::Clock::time_point lastCheckpoint_{};
  std::optional<Error> error_;
  bool askWholeAgain_ = false;
  bool alreadyWhole_ = false;
};

net::ClientOptions downloadClientOptions() {
  net::ClientOptions options;
  options.overallLimit = 0ms;  // a film may take hours
  options.connectLimit = 15s;
  options.headersLimit = 30s;
  options.cookies = false;
  options.readBufferBytes = 1 << 20;  // 1 MiB reads feed the 4 MiB write buffer
  return options;
}

net::Headers requestHeaders(const DownloadItem& item, std::int64_t offset) {
  net::Headers headers = {{"User-Agent", net::kBrowserUserAgent}, {"Accept-Encoding", "identity"}};
  if (!item.pageURL.empty()) headers.emplace_back("Referer", item.pageURL);
  if (offset > 0) {
    headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");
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
  // The history is written first: a crash between the two saves leaves the download in both
  // files, and loading the active file skips what the history holds.
  store::saveHistory(ctx.store, ctx.files.history());
  saveActiveDownloads(ctx);
  ctx.log.logMsg("Download completed: " + item.Title);
}

void cancelDownloadTransfer(Services& ctx, const DownloadItem& item) {
  std::error_code ec;
  std::filesystem::remove(item.Path, ec);
  ctx.downloads.with([&](std::map<std::string, DownloadItem>& items) { items.erase(item.ID); });
  saveActiveDownloads(ctx);
  ctx.log.logMsg("Download cancelled: " + item.Title);
}

void failDownload(Services& ctx, const DownloadItem& item, const Error& error) {
  ctx.log.logMsg("Download error: " + error.message);
  ctx.downloads.with([&](std::map<std::string, DownloadItem>& items) {
    auto it = items.find(item.ID);
    if (it != items.end()) it->second.Status = kStatusFailed;
  });
  saveActiveDownloads(ctx);
}

}  // namespace

std::int64_t contentRangeStart(std::string_view header) {
  constexpr std::string_view unit = "bytes ";
  std::size_t at = header.find_first_not_of(" \t");
  if (at == std::string_view::npos) return -1;
  header.remove_prefix(at);
  if (base::asciiLower(header.substr(0, unit.size())) != unit) return -1;
  header.remove_prefix(unit.size());
  std::int64_t start = -1;
  auto [end, ec] = std::from_chars(header.data(), header.data() + header.size(), start);
  if (ec != std::errc() || end == header.data() + header.size() || *end != '-') return -1;
  return start;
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

  net::HttpClient client(ctx.network, downloadClientOptions());
  for (int attempt = 0;; ++attempt) {
    TransferSink sink(ctx, item, offset, cancel);
    net::Request request{item.URL, requestHeaders(item, offset), requestStop.get_token()};
    net::Exchange exchange = client.get(request, sink);

    // Every cancellation takes the cancel path, also one that cut a waiting read short.
    if (cancel.stop_requested()) {
      sink.closePartial();
      cancelDownloadTransfer(ctx, item);
      return;
    }
    if (sink.alreadyWhole()) {
      completeDownload(ctx, item);
      return;
    }
    if (sink.askWholeAgain() && attempt == 0) {
      offset = 0;
      continue;
    }
    std::optional<Error> error = sink.error() ? sink.error() : exchange.error;
    if (!error && sink.askWholeAgain()) error = Error{"the server sent a range not asked for"};
    if (!error && !sink.opened()) error = Error{"no response"};
    if (!error) {
      if (auto finished = sink.finish(); !finished) error = finished.error();
    }
    if (error) {
      sink.closePartial();
      failDownload(ctx, item, *error);
      return;
    }
    completeDownload(ctx, item);
    return;
  }
}

}  // namespace lumaro::downloads
