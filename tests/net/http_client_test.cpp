/*
 * Tests HttpClient::get directly, streaming each response into a BodySink, along with the client
 * options that bound connecting, awaiting headers and the whole exchange. CollectingSink records
 * the final response head and the body pieces; slowBody builds replies the TestSite sends in paced
 * pieces. Further cases cover header values the client must refuse, range requests, cancellation
 * through fetchText's stop token and many threads sharing one client.
 */
#include "core/net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/app/app_context.h"
#include "core/net/fetch.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::net {
namespace {

using namespace std::chrono_literals;
using test::SiteReply;
using test::SiteRequest;
using test::TestContext;
using test::TestSite;

// onResponse keeps the response head and returns true so reading goes on; onData appends each
// piece, counts it, and returns false to ask the client to stop reading.
struct CollectingSink : BodySink {
  bool onResponse(const Response& r) override {
    response = r;
    return true;
  }
  bool onData(std::string_view bytes) override {
    body.append(bytes);
    ++pieces;
    // With stopAfter at 0 the sink never stops; otherwise it stops once the body reaches
    // stopAfter, so the body can overrun by up to one piece.
    return stopAfter == 0 || body.size() < stopAfter;
  }
  Response response;
  std::string body;
  std::size_t pieces = 0;
  std::size_t stopAfter = 0;
};

// For example, slowBody(3000, 1000, 20ms) sends 3000 's' bytes as three 1000-byte pieces with 20
// ms between them.
SiteReply slowBody(std::size_t size, std::size_t piece, std::chrono::milliseconds delay) {
  SiteReply reply = SiteReply::text(std::string(size, 's'));
  reply.pieceSize = piece;
  reply.pieceDelay = delay;
  return reply;
}

// After one redirect from /go, both the exchange and the sink must describe only the final /slow
// response: its URL, its header (looked up here in lower case), its Content-Length of 3000 and its
// full body.
TEST(NetHttpClient, StreamsTheFinalResponseToTheSink) {
  TestSite site;
  site.reply("/slow", slowBody(3000, 1000, 20ms).header("X-Test", "yes"));
  site.redirectChain("/go", 1, "/slow");
  TestContext context;
  CollectingSink sink;
  Exchange exchange = context.app().httpClient().get({.url = site.url("/go")}, sink);
  ASSERT_TRUE(exchange.ok()) << exchange.error->message;
  EXPECT_TRUE(exchange.responded);
  EXPECT_EQ(exchange.response.status, 200);
  EXPECT_EQ(exchange.response.url, site.url("/slow"));
  EXPECT_EQ(exchange.response.header("x-test"), "yes");
  EXPECT_EQ(exchange.response.contentLength, 3000);
  EXPECT_EQ(sink.response.status, 200);
  EXPECT_EQ(sink.body, std::string(3000, 's'));
}

TEST(NetHttpClient, AHeaderValueWithALineBreakOrNulIsRefusedUnsent) {
  TestSite site;
  site.reply("/page", SiteReply::text("ok"));
  TestContext context;
  // Each value holds a CR, an LF or a NUL; get must fail with invalid_argument before sending
  // anything, which the zero hit count checks across all four values.
  for (std::string value : {std::string("https://x.example/\r\nX-Evil: 1"), std::string("a\nb"),
                            std::string("a\0b", 3), std::string("a\rb")}) {
    CollectingSink sink;
    Request request{.url = site.url("/page"), .headers = {{"Referer", value}}};
    Exchange exchange = context.app().httpClient().get(request, sink);
    ASSERT_TRUE(exchange.error);
    EXPECT_EQ(exchange.error->code, ErrorCode::invalid_argument);
  }
  EXPECT_EQ(site.hits("/page"), 0u);
}

TEST(NetHttpClient, SinkMayStopReadingWithoutAnError) {
  TestSite site;
  site.reply("/long", slowBody(100'000, 1000, 1ms));
  TestContext context;
  CollectingSink sink;
  // With 1000-byte pieces the sink stops after the second piece, and the client reports an early
  // stop by the sink as success.
  sink.stopAfter = 2000;
  Exchange exchange = context.app().httpClient().get({.url = site.url("/long")}, sink);
  EXPECT_TRUE(exchange.ok());
  EXPECT_LT(sink.body.size(), 100'000u);
}

TEST(NetHttpClient, RangesHonouredOrIgnoredByTheTestSite) {
  TestSite site;
  site.reply("/file", SiteReply::text("0123456789"));
  SiteReply ignoring = SiteReply::text("0123456789");
  ignoring.honourRange = false;
  site.reply("/plain", ignoring);
  TestContext context;
  // The lambda returns the exchange together with the body that the sink gathered for one ranged
  // GET.
  auto get = [&](const std::string& path, const std::string& range) {
    CollectingSink sink;
    Request request{.url = site.url(path), .headers = {{"Range", range}}};
    Exchange exchange = context.app().httpClient().get(request, sink);
    return std::make_pair(exchange, sink.body);
  };
  // "bytes=4-" on the ten-byte file gives 206 with bytes 4 to 9.
  auto [partial, part] = get("/file", "bytes=4-");
  EXPECT_EQ(partial.response.status, 206);
  EXPECT_EQ(partial.response.header("content-range"), "bytes 4-9/10");
  EXPECT_EQ(part, "456789");
  // With honourRange off, the site ignores the Range header and sends the whole body with status
  // 200.
  auto [whole, all] = get("/plain", "bytes=4-");
  EXPECT_EQ(whole.response.status, 200);
  EXPECT_EQ(all, "0123456789");
  // Start offset 10 is past the last index 9, so the site answers 416 and reports only the total
  // length.
  auto [beyond, none] = get("/file", "bytes=10-");
  EXPECT_EQ(beyond.response.status, 416);
  EXPECT_EQ(beyond.response.header("content-range"), "bytes */10");
}

TEST(NetHttpClient, StopTokenEndsARequestAtOnce) {
  TestSite site;
  // 100 one-byte pieces at 200 ms take 20 s; the stop comes after 300 ms.
  site.reply("/slow", slowBody(100, 1, 200ms));  // 20 s to send it all
  TestContext context;
  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
  });
  TextReply reply = fetchText(context.app().httpClient(), site.url("/slow"), stop.get_token());
  canceller.join();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error->message, "request cancelled");
  EXPECT_LT(reply.body.size(), 100u);
}

TEST(NetHttpClient, OverallLimitCoversTheBody) {
  TestSite site;
  site.reply("/slow", slowBody(100, 1, 100ms));  // 10 s to send it all
  TestContext context;
  // A client built here with its own options rather than the app's shared one; 500 ms overall
  // against a 10 s body.
  HttpClient client(context.app().network(), ClientOptions{.overallLimit = 500ms});
  CollectingSink sink;
  Exchange exchange = client.get({.url = site.url("/slow")}, sink);
  ASSERT_FALSE(exchange.ok());
  // responded stays true because headers arrived in time; only the body outran the overall limit.
  EXPECT_TRUE(exchange.responded);
  EXPECT_NE(exchange.error->message.find("timed out"), std::string::npos)
      << exchange.error->message;
  EXPECT_LT(sink.body.size(), 100u);
}

TEST(NetHttpClient, HeadersLimitWithoutOverallLimit) {
  TestSite site;
  site.route("/late", [](const SiteRequest&) {
    // The handler sleeps 1500 ms before any headers, well past the 300 ms headersLimit.
    std::this_thread::sleep_for(1500ms);
    return SiteReply::text("late");
  });
  // Here headers come at once and the 20 bytes take about 2 s, far beyond 300 ms, yet the exchange
  // must succeed because the headers limit does not extend to the body.
  site.reply("/streaming", slowBody(20, 1, 100ms));  // 2 s of body after prompt headers
  TestContext context;
  HttpClient client(
      context.app().network(),
      ClientOptions{
          .overallLimit = 0ms, .connectLimit = 15s, .headersLimit = 300ms, .cookies = false});
  CollectingSink late;
  Exchange exchange = client.get({.url = site.url("/late")}, late);
  ASSERT_FALSE(exchange.ok());
  // responded is false because the time ran out before any response head arrived.
  EXPECT_FALSE(exchange.responded);
  EXPECT_EQ(exchange.error->message, "timeout awaiting response headers");

  CollectingSink streaming;
  Exchange body = client.get({.url = site.url("/streaming")}, streaming);
  EXPECT_TRUE(body.ok());
  EXPECT_EQ(streaming.body, std::string(20, 's'));
}

TEST(NetHttpClient, ManyThreadsShareOneClient) {
  TestSite site;
  // path.substr(3) drops "/n/" to leave the id; requests for item 0 set a cookie named "t" plus
  // the thread digit, and gzip alternates with the path length's parity.
  site.routePrefix("/n/", [](const SiteRequest& request) {
    SiteReply reply = SiteReply::text("page " + request.path.substr(3));
    if (request.path.ends_with("/0")) {
      std::string cookie = "t";
      cookie += request.path.substr(3, 1);
      reply.setCookie(cookie, "1");
    }
    reply.gzip = request.path.size() % 2 == 0;
    return reply;
  });
  TestContext context;
  // 12 threads × 15 requests = 180; ids use t % 10, so threads 10 and 11 repeat the paths of
  // threads 0 and 1.
  constexpr int kThreads = 12, kEach = 15;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string id = std::to_string(t % 10) + "/" + std::to_string(i);
        TextReply reply = fetchText(context.app().httpClient(), site.url("/n/" + id));
        if (reply.ok() && reply.body == "page " + id) ++good;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(good.load(), kThreads * kEach);
  // The site must record exactly 180 requests, one for each fetch.
  EXPECT_EQ(site.requests().size(), static_cast<std::size_t>(kThreads * kEach));
  // Cookies set by any thread reach later requests of every thread.
  auto last = site.requests().back();
  // Only one of the two cookies needs to be present on the last recorded request.
  EXPECT_TRUE(last.cookie("t0").has_value() || last.cookie("t1").has_value());
}

}  // namespace
}  // namespace lumaro::net
