#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/net/client_environment.h"

namespace lumaro::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// How a client behaves. The shared client of a context uses the defaults; the download engine
// and the live extraction make clients of their own with other limits.
struct ClientOptions {
  // Whole-request limit covering connection, redirects, the proxy retry and the body.
  // Zero: no limit.
  std::chrono::milliseconds overallLimit{25'000};
  // Limit for opening a connection (zero: the library's default).
  std::chrono::milliseconds connectLimit{0};
  // Limit from sending a request to the end of its response headers (zero: none).
  std::chrono::milliseconds headersLimit{0};
  // An in-memory cookie jar shared by every request of the client, never written to disk.
  bool cookies = true;
  int maxRedirects = 10;
  // Size of each read from the connection (zero: the library's default, 16 KiB).
  std::size_t readBufferBytes = 0;
  // A transfer slower than `stallBytesPerSecond` for `stallTime` ends with a "stalled" error
  // (zero: never).
  long stallBytesPerSecond = 0;
  std::chrono::seconds stallTime{0};
};

// The final response of an exchange: status, headers (names lower-case) and its address.
struct Response {
  long status = 0;
  std::string url;
  Headers headers;
  // Declared body length, or -1 when the response names none.
  std::int64_t contentLength = -1;

  // The first value of a header (name in any case), "" when absent.
  std::string header(std::string_view name) const;
};

// Receives the final response and then its body as it arrives, on the requesting thread.
// Either call may return false to stop reading; that ends the exchange without an error.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual bool onResponse(const Response& response) {
    (void)response;
    return true;
  }
  virtual bool onData(std::string_view bytes) = 0;
};

struct Request {
  std::string url;
  Headers headers;  // sent as given, in addition to what the library adds
  std::stop_token stop;
};

// The outcome of one exchange. `responded` says whether a final response arrived (then
// `response` holds it); `error` is set on any failure, before the response or while reading
// its body. A sink that asked to stop is no failure.
struct Exchange {
  bool responded = false;
  Response response;
  std::optional<Error> error;
  bool ok() const { return !error.has_value(); }
};

// An HTTP client over libcurl, safe for any number of threads at once. It follows redirects
// itself (up to maxRedirects) so that every hop goes through the proxy fall-back transport:
// each hop is tried directly first (never through a proxy); only a hop that fails before any
// response is retried once through the environment proxy, inside the same deadline.
//
// Cookies, DNS answers and TLS sessions are shared by every request of the client; idle
// connections are kept per handle in a small pool of reusable handles, so keep-alive and
// HTTP/2 connections serve later requests. Cancelling a request's stop token ends it at once.
class HttpClient {
 public:
  HttpClient(ClientEnvironment environment, ClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const ClientOptions& options() const { return options_; }

  // GET with the body streamed to `sink`.
  Exchange get(const Request& request, BodySink& sink);

 private:
  struct Impl;
  ClientEnvironment environment_;
  ClientOptions options_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumaro::net
