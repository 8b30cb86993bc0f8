#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumaro::test {

// One request as the test site saw it. Header names are lower-case.
struct SiteRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // the request line's target as sent (absolute when through a proxy)
  std::string query;   // the raw text after "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;

  // The first value of a header (name in any case), empty when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // The value of one cookie from the Cookie header, or nothing.
  std::optional<std::string> cookie(std::string_view name) const;
};

// What a route answers, with the switches that inject faults.
struct SiteReply {
  int status = 200;
  std::string body;
  std::string contentType = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers, sent as given

  // Sends the body gzip-compressed with "Content-Encoding: gzip" (whatever the client asked for).
  bool gzip = false;
  // Announces the whole length, sends this many body bytes and then drops the connection.
  std::optional<std::size_t> dropAfter;
  // Sends the body in pieces of this size with a pause before each one (a slow server).
  std::size_t pieceSize = 0;
  std::chrono::milliseconds pieceDelay{0};
  // Whether a "Range: bytes=..." request gets 206 with Content-Range (true) or the whole
  // body with 200 (false). Applies to status 200 replies only. A request with If-Range gets its
  // range only when the value equals the ETag or Last-Modified header of `headers`.
  bool honourRange = true;
  // Streams the body from this file instead of `body`, read piece by piece so a large file is
  // never held in memory. Ranges are honoured as for `body`; gzip and dropAfter do not apply.
  std::filesystem::path bodyFile;
  // Caps the sending rate of a file body on each connection (bytes per second, 0: no cap), so a
  // client's progress, speed and remaining time can be watched.
  std::size_t bytesPerSecond = 0;
  // Called once the reply has been sent or its connection dropped (a body in memory only), so a
  // test can count the answers still being sent.
  std::function<void()> whenSent;

  static SiteReply html(std::string body);
  static SiteReply file(std::filesystem::path path, std::string contentType);
  static SiteReply text(std::string body, std::string contentType = "text/plain");
  static SiteReply withStatus(int status, std::string body = {});
  static SiteReply redirectTo(std::string location, int status = 302);
  SiteReply& header(std::string name, std::string value);
  SiteReply& setCookie(std::string_view name, std::string_view value);
};

using SiteHandler = std::function<SiteReply(const SiteRequest&)>;

// A small web server on 127.0.0.1 at a free port, for tests. It starts listening when made
// and stops when destroyed. Routes match the path exactly (or by prefix, see routePrefix);
// paths without a route are looked up in the served folder, else answered 404. Every request
// is logged so tests can check what was read and with which headers.
//
//   TestSite site;
//   site.page("/list", "<html>...</html>");
//   site.route("/x", [](const SiteRequest& r) { return SiteReply::text(r.header("user-agent")); });
//   fetch(site.url("/list"));
//   EXPECT_EQ(site.hits("/list"), 1u);
class TestSite {
 public:
  TestSite();
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  // "http://127.0.0.1:PORT", no closing "/".
  std::string baseURL() const;
  std::string url(std::string_view path) const { return baseURL() + std::string(path); }
  int port() const;

  void route(std::string path, SiteHandler handler);
  // Every path that starts with `prefix` (a longer prefix wins over a shorter one).
  void routePrefix(std::string prefix, SiteHandler handler);
  // A fixed reply for a path.
  void reply(std::string path, SiteReply reply);
  void page(std::string path, std::string html) {
    reply(std::move(path), SiteReply::html(std::move(html)));
  }
  void status(std::string path, int code) { reply(std::move(path), SiteReply::withStatus(code)); }
  // A chain of `hops` redirects starting at `from` and ending at `to`: from -> from/1 -> ... -> to.
  void redirectChain(const std::string& from, int hops, const std::string& to, int status = 302);
  // Serves the files of a folder for paths without a route (never outside it).
  void serveFolder(std::filesystem::path folder);
  // Range handling of served files (default: honoured).
  void honourRangesInFolder(bool honour);

  std::vector<SiteRequest> requests() const;
  std::vector<std::string> paths() const;
  std::size_t hits(std::string_view path) const;
  void clearLog();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A loopback port on which nothing listens (bound once, then released): connecting is refused.
int closedLoopbackPort();

}  // namespace lumaro::test
