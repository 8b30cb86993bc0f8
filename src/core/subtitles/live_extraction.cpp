#include "core/subtitles/live_extraction.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "core/net/fetch.h"
#include "core/subtitles/byte_source.h"
#include "core/subtitles/mkv_extractor.h"

namespace lumaro::subtitles {

namespace {

using namespace std::chrono_literals;

// One extraction's cancellation. Cancelling waits for a snapshot that is being handed over, so
// once cancel() has returned this extraction reaches the page no more.
class Cancellation {
 public:
  void cancel() {
    std::lock_guard lock(mutex_);
    stop_.request_stop();
  }
  std::stop_token token() const { return stop_.get_token(); }

  // Hands the snapshot over unless cancelled; whether it was handed over.
  bool deliverUnlessCancelled(const SnapshotDelivery& deliver, ExtractionSnapshot snapshot) {
    std::lock_guard lock(mutex_);
    if (stop_.stop_requested()) return false;
    deliver(std::move(snapshot));
    return true;
  }

 private:
  std::mutex mutex_;
  std::stop_source stop_;
};

// Feeds the response body to an extractor that runs on a thread of its own, through a pipe of
// bounded size: the transfer waits when parsing falls behind, and parsing waits for bytes.
class BodyToExtractor final : public net::BodySink {
 public:
  BodyToExtractor(Services& ctx, Cancellation& cancellation, const SnapshotDelivery& deliver)
      : ctx_(ctx), cancellation_(cancellation), deliver_(deliver) {}
  ~BodyToExtractor() override { transferEnded(std::nullopt); }

  bool onResponse(const net::Response& response) override {
    if (response.status >= 400) return false;  // nothing to parse; the extraction ends silently
    if (!parser_.joinable()) parser_ = std::thread([this] { parse(); });
    return true;
  }
  bool onData(std::string_view bytes) override { return pipe_.push(bytes); }

  // The transfer is over (`error` when it broke off): the parser reads what is left, and this
  // waits for it.
  void transferEnded(std::optional<Error> error) {
    pipe_.finish(std::move(error));
    if (parser_.joinable()) parser_.join();
  }
  // Cancelled: ends the stream for the parser and frees a transfer waiting for room.
  void abandon() { pipe_.close(); }

 private:
  void parse() {
    mkvExtractor extractor(
        [this](std::string_view line) { ctx_.log.logMsg("Embedded subs: " + std::string(line)); });
    std::stop_token cancel = cancellation_.token();
    bool finalDelivered = false;
    auto result = extractor.run(cancel, pipe_, [&](bool final) {
      if (cancel.stop_requested()) return;
      bool delivered = cancellation_.deliverUnlessCancelled(deliver_, extractor.snapshot(final));
      if (final) finalDelivered = delivered;
    });
    // The rest of the body is not needed; closing the pipe also ends the transfer.
    pipe_.close();
    // Cancelling closes the pipe under the parser, which then sees the stream end early or
    // broken; what it makes of that is not the reason it stopped.
    if (!finalDelivered && cancel.stop_requested()) result = fail("extraction cancelled");
    if (!result) {
      cancellation_.deliverUnlessCancelled(deliver_, extractor.snapshot(true));
      ctx_.log.logMsg("Embedded subs: " + result.error().message);
    }
  }

  Services& ctx_;
  Cancellation& cancellation_;
  const SnapshotDelivery& deliver_;
  ChunkPipe pipe_;
  std::thread parser_;
};

net::ClientOptions extractionClientOptions() {
  net::ClientOptions options;
  options.overallLimit = 0ms;  // the whole film is read, however long that takes
  options.cookies = false;
  // Large reads: fewer, larger hand-overs to the parser, each waking it at most once.
  options.readBufferBytes = 512 * 1024;
  return options;
}

void runExtraction(Services& ctx, const std::shared_ptr<Cancellation>& cancellation,
                   const std::string& url, const std::string& referer,
                   const SnapshotDelivery& deliver, std::stop_token shutdown) {
  // The program closing cancels the extraction like a stop does.
  std::stop_callback onShutdown(shutdown, [&cancellation] { cancellation->cancel(); });
  std::stop_token cancel = cancellation->token();
  if (cancel.stop_requested()) return;

  net::HttpClient client(ctx.network, extractionClientOptions());
  BodyToExtractor sink(ctx, *cancellation, deliver);
  std::stop_callback abandonOnCancel(cancel, [&sink] { sink.abandon(); });
  // The request is bound to the cancellation, which aborts the transfer at once.
  net::Exchange exchange =
      client.get(net::Request{url, extractionRequestHeaders(referer), cancel}, sink);
  sink.transferEnded(exchange.error);
  cancellation->cancel();
}

}  // namespace

net::Headers extractionRequestHeaders(const std::string& referer) {
  net::Headers headers = {{"User-Agent", net::kBrowserUserAgent}, {"Accept-Encoding", "identity"}};
  if (!referer.empty()) headers.emplace_back("Referer", referer);
  return headers;
}

void startSubsExtraction(Services& ctx, std::string url, std::string referer,
                         SnapshotDelivery deliver) {
  auto cancellation = std::make_shared<Cancellation>();
  ctx.current.with([&](std::function<void()>& current) {
    if (current) current();
    current = [cancellation] { cancellation->cancel(); };
  });
  ctx.tasks.spawn(
      [&ctx, cancellation, url = std::move(url), referer = std::move(referer),
       deliver = std::move(deliver)](std::stop_token shutdown) {
        runExtraction(ctx, cancellation, url, referer, deliver, shutdown);
      },
      "extraction");
}

void stopSubsExtraction(Services& ctx) {
  ctx.current.with([](std::function<void()>& current) {
    if (current) current();
    current = nullptr;
  });
}

}  // namespace lumaro::subtitles
