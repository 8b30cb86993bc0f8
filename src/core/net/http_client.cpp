#include "core/net/http_client.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "core/base/text.h"
#include "core/net/proxy.h"

namespace lumaro::net {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kIdleHandles = 8;

// Header lines are trimmed of the blanks HTTP puts around names and values and the line end.
std::string_view trimmed(std::string_view text) {
  return base::trimBlanks(text, " \t\r\n");
}

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One reusable transfer handle: an easy handle driven by its own multi handle, so a waiting
// transfer can be woken the moment its stop token is triggered. Idle connections stay in the
// multi handle's cache and serve the next request that takes this handle.
struct TransferHandle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  TransferHandle() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~TransferHandle() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  TransferHandle(const TransferHandle&) = delete;
  TransferHandle& operator=(const TransferHandle&) = delete;
  bool valid() const { return multi != nullptr && easy != nullptr; }
};

// What one attempt over the wire (one hop, direct or through a proxy) gave.
struct Attempt {
  bool responded = false;  // the headers of a response (final or redirect) arrived
  bool redirect = false;   // that response is a redirect to follow
  std::string location;    // where it points, made absolute
  Response response;       // the final response (when not a redirect)
  std::optional<Error> error;
  bool cancelled = false;
};

// Per-attempt state the libcurl callbacks work on.
struct TransferState {
  CURL* easy = nullptr;
  BodySink* sink = nullptr;
  Attempt* attempt = nullptr;
  Headers headers;
  bool headersDone = false;
  bool sinkStopped = false;
};

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {  // a new response (an interim one or the real one)
    state.headers.clear();
    state.headersDone = false;
    return line.size();
  }
  if (state.headersDone) return line.size();  // trailers
  if (trimmed(line).empty()) {
    long status = 0;
    curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return line.size();  // interim response; the real one follows
    state.headersDone = true;
    Attempt& attempt = *state.attempt;
    attempt.responded = true;
    bool hasLocation = false;
    for (const auto& [name, value] : state.headers)
      hasLocation |= name == "location";
    if (isRedirectStatus(status) && hasLocation) {
      attempt.redirect = true;
      return line.size();
    }
    Response& response = attempt.response;
    response.status = status;
    response.headers = state.headers;
    char* url = nullptr;
    if (curl_easy_getinfo(state.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
      response.url = url;
    curl_off_t length = -1;
    if (curl_easy_getinfo(state.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
      response.contentLength = length;
    if (!state.sink->onResponse(response)) {
      state.sinkStopped = true;
      return 0;
    }
    return line.size();
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    state.headers.emplace_back(base::asciiLower(trimmed(line.substr(0, colon))),
                               std::string(trimmed(line.substr(colon + 1))));
  }
  return line.size();
}

size_t onBodyBytes(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  size_t total = size * count;
  if (!state.headersDone || state.attempt->redirect) return total;  // redirect bodies are dropped
  if (state.sinkStopped) return 0;
  if (!state.sink->onData(std::string_view(data, total))) {
    state.sinkStopped = true;
    return 0;
  }
  return total;
}

}  // namespace

std::string Response::header(std::string_view name) const {
  std::string key = base::asciiLower(name);
  for (const auto& [n, v] : headers)
    if (n == key) return v;
  return {};
}

struct HttpClient::Impl {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

  std::mutex idleMutex;
  std::vector<std::unique_ptr<TransferHandle>> idle;

  static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->shareLocks[static_cast<std::size_t>(data)].lock();
  }
  static void unlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->shareLocks[static_cast<std::size_t>(data)].unlock();
  }

  explicit Impl(bool cookies) {
    share = curl_share_init();
    if (share == nullptr) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    if (cookies) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // Connections are not put in the share: libcurl does not support a shared connection
    // cache across threads. They live in the pooled handles instead.
  }

  ~Impl() {
    idle.clear();  // every easy handle goes before the share it uses
    if (share) curl_share_cleanup(share);
  }

  std::unique_ptr<TransferHandle> take() {
    {
      std::lock_guard lock(idleMutex);
      if (!idle.empty()) {
        auto handle = std::move(idle.back());
        idle.pop_back();
        return handle;
      }
    }
    return std::make_unique<TransferHandle>();
  }

  void giveBack(std::unique_ptr<TransferHandle> handle) {
    std::lock_guard lock(idleMutex);
    if (idle.size() < kIdleHandles) idle.push_back(std::move(handle));
  }
};

namespace {

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
};

// What a failed transfer's libcurl code means to the user.
ErrorCode transferErrorCode(CURLcode result, const ClientOptions& options,
                            std::optional<Clock::time_point> deadline) {
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
      // Without a deadline that passed, only the speed limit ends a transfer this way.
      if (options.stallBytesPerSecond > 0 && (!deadline || Clock::now() < *deadline)) {
        return ErrorCode::stalled;
      }
      return ErrorCode::timed_out;
    case CURLE_TOO_MANY_REDIRECTS:
      return ErrorCode::too_many_redirects;
    default:
      return ErrorCode::network;
  }
}

// One attempt of one hop over the wire. `proxy` empty: directly, never through a proxy.
Attempt transfer(CURLSH* share, TransferHandle& handle, const ClientOptions& options,
                 const std::string& url, const Request& request, BodySink& sink,
                 const std::string& proxy, std::optional<Clock::time_point> deadline) {
  Attempt attempt;
  if (deadline && Clock::now() >= *deadline) {
    attempt.error = Error{"Operation timed out after " +
                              std::to_string(options.overallLimit.count()) + " milliseconds",
                          ErrorCode::timed_out};
    return attempt;
  }
  CURL* easy = handle.easy;
  // libcurl keeps the cookie-file list of the previous use through a reset and never frees
  // it; clearing it first keeps the pooled handles from leaking. The shared jar is untouched.
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
  curl_easy_reset(easy);
  TransferState state;
  state.easy = easy;
  state.sink = &sink;
  state.attempt = &attempt;
  char errorText[CURL_ERROR_SIZE] = {0};
  HeaderList headers;
  for (const auto& [name, value] : request.headers)
    headers.list = curl_slist_append(headers.list, (name + ": " + value).c_str());

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every decoder libcurl has
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  // An empty proxy text makes libcurl ignore the proxy variables of the environment; the
  // empty exclusion list keeps it from reading NO_PROXY on its own.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (share) curl_easy_setopt(easy, CURLOPT_SHARE, share);
  if (options.cookies) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // in memory only
  if (headers.list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeaderLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBodyBytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long>(1, left.count())));
  }
  if (options.stallBytesPerSecond > 0 && options.stallTime.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.stallBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTime.count()));
  }
  if (options.readBufferBytes > 0)
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(options.readBufferBytes));
  if (options.connectLimit.count() > 0)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectLimit.count()));

  CURLM* multi = handle.multi;
  curl_multi_add_handle(multi, easy);
  bool headersLate = false;
  CURLcode result = CURLE_OK;
  {
    std::stop_callback wake(request.stop, [multi] { curl_multi_wakeup(multi); });
    auto sent = Clock::now();
    int running = 1;
    while (true) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      if (running == 0) break;
      if (request.stop.stop_requested()) {
        attempt.cancelled = true;
        break;
      }
      int wait = 1000;
      if (options.headersLimit.count() > 0 && !state.headersDone) {
        auto left = options.headersLimit -
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        if (left.count() <= 0) {
          headersLate = true;
          break;
        }
        wait = static_cast<int>(std::min<long>(wait, left.count()));
      }
      if (curl_multi_poll(multi, nullptr, 0, wait, nullptr) != CURLM_OK) break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
  }
  curl_multi_remove_handle(multi, easy);

  if (attempt.cancelled) {
    attempt.error = Error{"request cancelled"};
  } else if (headersLate) {
    attempt.error = Error{"timeout awaiting response headers", ErrorCode::timed_out};
  } else if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && state.sinkStopped)) {
    attempt.error = Error{errorText[0] ? std::string(errorText) : curl_easy_strerror(result),
                          transferErrorCode(result, options, deadline)};
  }
  if (attempt.redirect) {
    char* target = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target)
      attempt.location = target;
    else
      attempt.redirect = false;  // a Location that cannot be followed: the response stands
  }
  return attempt;
}

}  // namespace

HttpClient::HttpClient(ClientEnvironment environment, ClientOptions options)
    : environment_(std::move(environment)), options_(options) {
  curl_global_init(CURL_GLOBAL_DEFAULT);  // thread-safe and counted in this libcurl
  impl_ = std::make_unique<Impl>(options.cookies);
}

HttpClient::~HttpClient() {
  impl_.reset();
  curl_global_cleanup();
}

Exchange HttpClient::get(const Request& request, BodySink& sink) {
  std::optional<Clock::time_point> deadline;
  if (options_.overallLimit.count() > 0) deadline = Clock::now() + options_.overallLimit;

  Exchange exchange;
  // A line break or NUL in a value would end the header and start another one of the sender's.
  constexpr std::string_view kLineEnds("\r\n\0", 3);
  for (const auto& [name, value] : request.headers) {
    if (name.find_first_of(kLineEnds) != std::string::npos ||
        value.find_first_of(kLineEnds) != std::string::npos) {
      exchange.error =
          Error{"the header " + name + " holds a line break or a NUL", ErrorCode::invalid_argument};
      return exchange;
    }
  }
  std::unique_ptr<TransferHandle> handle = impl_->take();
  if (!handle->valid()) {
    exchange.error = Error{"cannot start an HTTP transfer"};
    return exchange;
  }

  // The proxy fall-back transport, applied to one hop.
  auto roundTrip = [&](const std::string& url) {
    Attempt direct = transfer(impl_->share, *handle, options_, url, request, sink, "", deadline);
    if (direct.responded || !direct.error || direct.cancelled) return direct;
    auto parts = urlParts(url);
    if (!parts) return direct;
    auto proxy = proxyFromEnv(environment_.env, parts->scheme);
    if (!proxy || noProxyMatch(environment_.env, parts->host) ||
        !proxyReachable(environment_.reachability, *proxy))
      return direct;
    environment_.log.logMsg("Direct request failed, retrying through proxy: " +
                            direct.error->message);
    auto chosen = proxyForRequest(environment_, url);
    return transfer(impl_->share, *handle, options_, url, request, sink,
                    chosen ? chosen->text : std::string(), deadline);
  };

  std::string url = request.url;
  for (int hops = 0;; ++hops) {
    Attempt attempt = roundTrip(url);
    if (attempt.redirect && !attempt.error) {
      if (hops >= options_.maxRedirects) {
        exchange.error =
            Error{"stopped after " + std::to_string(options_.maxRedirects) + " redirects",
                  ErrorCode::too_many_redirects};
        break;
      }
      url = attempt.location;
      continue;
    }
    exchange.responded = attempt.responded && !attempt.redirect;
    exchange.response = std::move(attempt.response);
    exchange.error = std::move(attempt.error);
    break;
  }
  impl_->giveBack(std::move(handle));
  return exchange;
}

}  // namespace lumaro::net
