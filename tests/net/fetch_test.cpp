/*
 * Tests fetchText and fetchDoc against a TestSite served on loopback, each test building its own
 * TestContext whose app supplies the shared HTTP client. The site records every request it
 * receives, so tests can check what was sent (headers, cookies, the path of each redirect hop) as
 * well as what came back. The cases pin down the status boundary, the page-size cap, partial
 * bodies after a dropped connection, the in-memory cookie jar, gzip decoding, the redirect limit,
 * malformed addresses and parsing into a document.
 */
#include "core/net/fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::net {
namespace {

using test::SiteReply;
using test::SiteRequest;
using test::TestContext;
using test::TestSite;

// Only the first recorded request is checked; the accept-encoding check only requires gzip to
// appear in the list, so other encodings may be offered beside it.
TEST(NetFetchText, SendsTheBrowserHeaders) {
  TestSite site;
  site.page("/p", "ok");
  TestContext context;
  ASSERT_TRUE(fetchText(context.app().httpClient(), site.url("/p")).ok());
  auto request = site.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.header("user-agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/124.0 Safari/537.36");
  EXPECT_EQ(request.header("accept-language"), "fa,en;q=0.8");
  EXPECT_NE(request.header("accept-encoding").find("gzip"), std::string::npos);
}

// The boundary is 400: a 399 still yields its body as a success, while 400 and above give the
// error "HTTP <status> for <url>" with an empty body; a 204 with no body succeeds with an empty
// body.
TEST(NetFetchText, StatusBelow400IsReadAndFrom400AnError) {
  TestSite site;
  site.reply("/399", SiteReply::withStatus(399, "body of 399"));
  site.reply("/400", SiteReply::withStatus(400, "body of 400"));
  site.reply("/503", SiteReply::withStatus(503, "busy"));
  site.reply("/204", SiteReply::withStatus(204));
  TestContext context;

  TextReply ok = fetchText(context.app().httpClient(), site.url("/399"));
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.body, "body of 399");

  TextReply bad = fetchText(context.app().httpClient(), site.url("/400"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error->message, "HTTP 400 for " + site.url("/400"));
  EXPECT_EQ(bad.body, "");

  // The message quotes the requested URL in full, query string included.
  TextReply busy = fetchText(context.app().httpClient(), site.url("/503?q=1"));
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error->message, "HTTP 503 for " + site.url("/503?q=1"));

  TextReply empty = fetchText(context.app().httpClient(), site.url("/204"));
  EXPECT_TRUE(empty.ok());
  EXPECT_EQ(empty.body, "");
}

TEST(NetFetchText, ErrorStatusBodyIsNotRead) {
  TestSite site;
  // 4000 bytes in 100-byte pieces every 250 ms makes 40 pieces, about 10 s in all.
  SiteReply slow = SiteReply::withStatus(404, std::string(4000, 'x'));
  slow.pieceSize = 100;
  slow.pieceDelay = std::chrono::milliseconds(250);  // 10 s to send it all
  site.reply("/gone", slow);
  TestContext context;
  std::stop_source giveUp;
  std::atomic<bool> done{false};
  // Had the body been read, this request would still be running when the token fires.
  std::thread stopper([&] {
    // The stopper waits at most 500 × 10 ms = 5 s, or less once done is set; had fetchText read
    // the body, the stop would land first and the error would say the request was cancelled
    // instead of naming the 404.
    for (int i = 0; i < 500 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // This also runs after fetchText has returned, when stopping the token no longer affects
    // anything.
    giveUp.request_stop();
  });
  TextReply reply = fetchText(context.app().httpClient(), site.url("/gone"), giveUp.get_token());
  done = true;
  stopper.join();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error->message, "HTTP 404 for " + site.url("/gone"));
}

// kMaxPageBytes is 12 MiB (12'582'912, as asserted); 'Z' sits on the last kept byte and 'Q' on the
// first dropped one, so a body ending in 'Z' proves the cut falls exactly at the limit.
TEST(NetFetchText, BodyIsCutAtTwelveMebibytesWithoutError) {
  TestSite site;
  std::string big(kMaxPageBytes + 100'000, 'a');
  big[kMaxPageBytes - 1] = 'Z';
  big[kMaxPageBytes] = 'Q';
  site.reply("/big", SiteReply::text(big));
  // A body of exactly the limit must come back whole, so the cap does not drop a byte too early.
  std::string exact(kMaxPageBytes, 'b');
  site.reply("/exact", SiteReply::text(exact));
  TestContext context;

  TextReply reply = fetchText(context.app().httpClient(), site.url("/big"));
  ASSERT_TRUE(reply.ok()) << reply.error->message;
  EXPECT_EQ(reply.body.size(), 12'582'912u);
  EXPECT_EQ(reply.body.back(), 'Z');

  TextReply full = fetchText(context.app().httpClient(), site.url("/exact"));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full.body, exact);
}

TEST(NetFetchText, DroppedBodyGivesThePartReadAndAnError) {
  TestSite site;
  std::string body;
  // Twenty thousand numbered lines come to well over 50'000 bytes, so the drop happens mid-body.
  for (int i = 0; i < 20000; ++i)
    body += "line " + std::to_string(i) + "\n";
  SiteReply dropped = SiteReply::text(body);
  dropped.dropAfter = 50'000;
  site.reply("/drop", dropped);
  TestContext context;
  TextReply reply = fetchText(context.app().httpClient(), site.url("/drop"));
  ASSERT_FALSE(reply.ok());
  EXPECT_FALSE(reply.error->message.empty());
  // fetchText hands back exactly the bytes received before the drop, alongside the error.
  EXPECT_EQ(reply.body, body.substr(0, 50'000));

  // fetchDoc yields no document for the same failed transfer, rather than parsing the partial
  // page.
  auto document = fetchDoc(context.app().httpClient(), site.url("/drop"));
  EXPECT_FALSE(document.has_value());
}

TEST(NetFetchText, CookiesAreSentBackOnLaterRequests) {
  TestSite site;
  site.route("/login", [](const SiteRequest&) {
    return SiteReply::html("in").setCookie("session", "s3cr3t");
  });
  // The /me route echoes the session cookie, or "nobody" when the request carries none.
  site.route("/me", [](const SiteRequest& request) {
    return SiteReply::text(request.cookie("session").value_or("nobody"));
  });
  TestContext context;
  // This first call comes before /login, so the jar is still empty.
  EXPECT_EQ(fetchText(context.app().httpClient(), site.url("/me")).body, "nobody");
  EXPECT_TRUE(fetchText(context.app().httpClient(), site.url("/login")).ok());
  // The jar belongs to the client, so another thread's request carries the cookie too.
  std::string seen;
  std::thread other([&] { seen = fetchText(context.app().httpClient(), site.url("/me")).body; });
  other.join();
  EXPECT_EQ(seen, "s3cr3t");

  // A second context has its own client and jar, so the cookie set through the first context is
  // not sent here.
  TestContext fresh;  // another context, another jar
  EXPECT_EQ(fetchText(fresh.app().httpClient(), site.url("/me")).body, "nobody");
  // Nothing of the jar is written into the home folder.
  EXPECT_TRUE(std::filesystem::is_empty(context.home().path()));
}

TEST(NetFetchText, GzipBodiesAreDecoded) {
  TestSite site;
  // The 5000 repeated bytes make the page worth compressing, and the trailing non-ASCII UTF-8 text
  // must survive decoding byte for byte.
  std::string page = "<html><body>" + std::string(5000, 'z') + "سلام</body></html>";
  SiteReply zipped = SiteReply::html(page);
  zipped.gzip = true;
  site.reply("/z", zipped);
  TestContext context;
  TextReply reply = fetchText(context.app().httpClient(), site.url("/z"));
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply.body, page);
}

// The cookie is set on a redirect response, and it must be stored and sent on every later hop.
TEST(NetFetchText, FollowsRedirectsWithTheJar) {
  TestSite site;
  site.route("/start", [](const SiteRequest&) {
    return SiteReply::redirectTo("/hop").setCookie("seen", "yes");
  });
  // The recorded paths show this chain as /hop, /hop/1, /hop/2 and then /end, so with /start's own
  // redirect the client follows four.
  site.redirectChain("/hop", 3, "/end", 301);
  site.route("/end", [](const SiteRequest& request) {
    return SiteReply::text("end " + request.cookie("seen").value_or("-"));
  });
  TestContext context;
  TextReply reply = fetchText(context.app().httpClient(), site.url("/start"));
  ASSERT_TRUE(reply.ok()) << reply.error->message;
  EXPECT_EQ(reply.body, "end yes");
  EXPECT_EQ(site.paths(), (std::vector<std::string>{"/start", "/hop", "/hop/1", "/hop/2", "/end"}));
}

// A chain of 11 redirects goes past the limit of 10, so /end is never requested; a chain of
// exactly 10 still reaches /end, which shows the limit counts redirects followed.
TEST(NetFetchText, TooManyRedirectsIsAnError) {
  TestSite site;
  site.redirectChain("/loop", 11, "/end");
  site.page("/end", "never");
  TestContext context;
  TextReply reply = fetchText(context.app().httpClient(), site.url("/loop"));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error->message, "stopped after 10 redirects");
  EXPECT_EQ(site.hits("/end"), 0u);

  TestSite ten;
  ten.redirectChain("/loop", 10, "/end");
  ten.page("/end", "reached");
  EXPECT_EQ(fetchText(context.app().httpClient(), ten.url("/loop")).body, "reached");
}

TEST(NetFetchText, MalformedAddressIsAnError) {
  TestContext context;
  // The cases are an empty string, text without a scheme, an unsupported scheme and a scheme with
  // no host, none of them using a TestSite.
  for (const char* url : {"", "not a url", "ftp://127.0.0.1/x", "http://"}) {
    TextReply reply = fetchText(context.app().httpClient(), url);
    EXPECT_FALSE(reply.ok()) << url;
  }
}

TEST(NetFetchDoc, ParsesThePage) {
  TestSite site;
  // The body starts with a UTF-8 byte order mark, and the parser must still find both links.
  site.page("/list", "\xEF\xBB\xBF<ul><li><a href='/a'>A</a></li><li><a href='/b'>B</a></li></ul>");
  site.status("/missing", 404);
  TestContext context;
  auto document = fetchDoc(context.app().httpClient(), site.url("/list"));
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->find("li a").size(), 2u);
  EXPECT_EQ(document->find("li a").first().attr("href"), "/a");

  auto missing = fetchDoc(context.app().httpClient(), site.url("/missing"));
  ASSERT_FALSE(missing.has_value());
  // fetchDoc's error for a failing status carries the same message fetchText gives.
  EXPECT_EQ(missing.error().message, "HTTP 404 for " + site.url("/missing"));
}

}  // namespace
}  // namespace lumaro::net
