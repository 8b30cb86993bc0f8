/*
 * Runs an HTTP server on a loopback port, on its own thread, whose answers a test scripts through
 * TestSite. A pre-routing handler turns each request into a SiteRequest and logs it. It then picks
 * an exact route, else the longest matching prefix route, else a file from the served folder.
 * State::answer or answerFile turns the resulting SiteReply into the response, applying byte
 * ranges, gzip, rate pacing, piece delays and dropped connections itself. Routes, folder settings
 * and the log are shared between the test's thread and the server's workers under one mutex. The
 * destructor raises stopping, so slow bodies end before the thread is joined.
 */
#include "test-site/test_site.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace lumaro::test {

namespace {

// Lower-cases byte by byte. The unsigned char cast keeps tolower defined for bytes above 0x7F.
// Header names are compared in this form so that lookups ignore case.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Does one-shot gzip at the fastest level. A windowBits of 15+16 makes zlib write a gzip header
// and trailer instead of the zlib wrapper. The output buffer is sized from deflateBound so a
// single Z_FINISH call can finish, and any result other than Z_STREAM_END throws.
std::string gzipBytes(const std::string& input) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out(deflateBound(&zs, input.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  zs.avail_in = static_cast<uInt>(input.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(zs.total_out);
  return out;
}

// The extension is looked up lower-cased, so "clip.MP4" gets video/mp4. An unknown extension, or
// none, gets application/octet-stream.
std::string contentTypeFor(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".json", "application/json"},
      {".js", "application/javascript"},
      {".css", "text/css"},
      {".txt", "text/plain"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".vtt", "text/vtt"},
      {".srt", "application/x-subrip"},
      {".mkv", "video/x-matroska"},
      {".mp4", "video/mp4"},
      {".zip", "application/zip"},
  };
  auto it = types.find(lower(file.extension().string()));
  return it == types.end() ? "application/octet-stream" : it->second;
}

// Whether a range request is answered with its range: always without If-Range; with it, only
// when it names the reply's ETag or Last-Modified exactly, else the whole body is sent.
bool ifRangeHolds(const httplib::Request& raw,
                  const std::vector<std::pair<std::string, std::string>>& replyHeaders) {
  if (!raw.has_header("If-Range")) return true;
  std::string condition = raw.get_header_value("If-Range");
  for (const auto& [name, value] : replyHeaders) {
    std::string lower = name;
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Reply header names are compared case-insensitively, because a handler may have written
    // "ETag" or "etag".
    if ((lower == "etag" || lower == "last-modified") && value == condition) return true;
  }
  return false;
}

// A single "bytes=a-b" / "bytes=a-" / "bytes=-n" range over a body of `size` bytes.
// Returns nothing for a header this site does not handle (several ranges, other units).
struct ByteRange {
  // A false value means the header parsed but lies beyond the body, which the callers answer with
  // 416. first and last are inclusive byte offsets, meaningful only when this is true.
  bool satisfiable = false;
  std::size_t first = 0, last = 0;
};
// For a 1000-byte body, "bytes=-300" gives 700-999 and "bytes=-5000" gives 0-999. "bytes=100-" and
// "bytes=100-5000" both give 100-999, and "bytes=1000-" is unsatisfiable.
std::optional<ByteRange> parseRange(const std::string& header, std::size_t size) {
  if (header.rfind("bytes=", 0) != 0) return std::nullopt;
  std::string spec = header.substr(6);
  if (spec.find(',') != std::string::npos) return std::nullopt;
  auto dash = spec.find('-');
  if (dash == std::string::npos) return std::nullopt;
  std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
  auto number = [](const std::string& s) -> std::optional<std::size_t> {
    // Digits only, so a sign or a space that stoull would accept is refused. With at most 18
    // digits the value stays below 10^18, which stoull cannot overflow.
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), ::isdigit))
      return std::nullopt;
    return static_cast<std::size_t>(std::stoull(s));
  };
  ByteRange range;
  if (a.empty()) {
    auto n = number(b);
    if (!n) return std::nullopt;
    // A zero-byte suffix, or any suffix of an empty body, is answered with 416.
    if (*n == 0 || size == 0) return range;
    range.first = size - std::min(*n, size);
    range.last = size - 1;
  } else {
    auto from = number(a);
    if (!from) return std::nullopt;
    std::optional<std::size_t> to = b.empty() ? std::optional<std::size_t>(SIZE_MAX) : number(b);
    // A reversed range such as "bytes=50-10" is ignored rather than refused, so the whole body is
    // sent.
    if (!to || *to < *from) return std::nullopt;
    if (*from >= size) return range;
    range.first = *from;
    range.last = std::min(*to, size - 1);
  }
  range.satisfiable = true;
  return range;
}

}  // namespace

// The pre-routing handler stores names lower-cased, so the key is lower-cased to match. This
// returns the first match, or an empty string when the header is absent. hasHeader tells an absent
// header from an empty one.
std::string SiteRequest::header(std::string_view name) const {
  std::string key = lower(name);
  for (const auto& [n, v] : headers)
    if (n == key) return v;
  return {};
}

bool SiteRequest::hasHeader(std::string_view name) const {
  std::string key = lower(name);
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == key; });
}

// Splits the Cookie header at ';' and strips the leading spaces of each item. It compares names
// exactly, including case, and returns everything after the first '=': from "a=1; b=2=3", the
// cookie b is "2=3". Items without '=' are skipped.
std::optional<std::string> SiteRequest::cookie(std::string_view name) const {
  std::string all = header("cookie");
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string item = all.substr(pos, end - pos);
    item.erase(0, item.find_first_not_of(' '));
    auto eq = item.find('=');
    if (eq != std::string::npos && item.substr(0, eq) == name) return item.substr(eq + 1);
    pos = end + 1;
  }
  return std::nullopt;
}

SiteReply SiteReply::html(std::string body) {
  SiteReply r;
  r.body = std::move(body);
  return r;
}

SiteReply SiteReply::text(std::string body, std::string contentType) {
  SiteReply r;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

SiteReply SiteReply::withStatus(int status, std::string body) {
  SiteReply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = "text/plain";
  return r;
}

SiteReply SiteReply::redirectTo(std::string location, int status) {
  SiteReply r = withStatus(status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// The reply's body is read from this path by answerFile and streamed, instead of being held in
// memory.
SiteReply SiteReply::file(std::filesystem::path path, std::string contentType) {
  SiteReply r;
  r.bodyFile = std::move(path);
  r.contentType = std::move(contentType);
  return r;
}

// Appends rather than replaces, so repeated names such as several Set-Cookie headers are all sent.
// It returns the reply so calls can be chained.
SiteReply& SiteReply::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// Path=/ makes the client send the cookie with requests for every path on the site.
SiteReply& SiteReply::setCookie(std::string_view name, std::string_view value) {
  return header("Set-Cookie", std::string(name) + "=" + std::string(value) + "; Path=/");
}

// Lives on the heap behind state_, so its address is fixed for the server's whole life. The worker
// lambdas and the listening thread capture it by reference.
struct TestSite::State {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Raised by the destructor before stop(). The pacing and piece-delay loops in workers watch it,
  // so a slow body ends instead of holding up the join.
  std::atomic<bool> stopping{false};

  mutable std::mutex mutex;  // guards everything below
  std::map<std::string, SiteHandler> routes;
  std::map<std::string, SiteHandler> prefixRoutes;
  std::filesystem::path folder;
  bool folderRanges = true;
  std::vector<SiteRequest> log;

  // The handler is copied out while the lock is held and then run after lookup returns, so a
  // handler can itself call TestSite methods. Among prefixes the longest match wins: "/a/b/c"
  // picks "/a/b" over "/a". The >= lets an empty prefix, of length 0, act as a catch-all.
  SiteHandler lookup(const std::string& path, bool& found) {
    std::lock_guard lock(mutex);
    found = true;
    if (auto it = routes.find(path); it != routes.end()) return it->second;
    const SiteHandler* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [prefix, handler] : prefixRoutes) {
      if (path.rfind(prefix, 0) == 0 && prefix.size() >= bestLength) {
        best = &handler;
        bestLength = prefix.size();
      }
    }
    if (best) return *best;
    found = false;
    return {};
  }

  // Copies the folder settings under the lock, then reads the file without it. Every path is
  // refused with 404 when no folder is set, as is any path containing "..". The whole file is read
  // into the body, and honourRange follows honourRangesInFolder.
  SiteReply fromFolder(const std::string& path) {
    std::filesystem::path root;
    bool ranges;
    {
      std::lock_guard lock(mutex);
      root = folder;
      ranges = folderRanges;
    }
    if (root.empty() || path.find("..") != std::string::npos) return SiteReply::withStatus(404);
    // relative_path drops the leading '/'. Otherwise root / "/x" would give "/x" and leave the
    // folder.
    std::filesystem::path file = root / std::filesystem::path(path).relative_path();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return SiteReply::withStatus(404);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    SiteReply reply = SiteReply::text(bytes.str(), contentTypeFor(file));
    reply.honourRange = ranges;
    return reply;
  }

  // Waits until `sent` bytes are due at `bytesPerSecond` since `start`; false when stopping.
  bool pace(std::chrono::steady_clock::time_point start, std::size_t sent,
            std::size_t bytesPerSecond) const {
    // A rate of zero means no waiting. As an example, at 1,000,000 bytes per second with 500,000
    // bytes sent, the next piece is due 500 ms after start. Sleeps last at most 20 ms, so a raised
    // stopping flag is seen quickly.
    if (bytesPerSecond == 0) return !stopping;
    auto due = start + std::chrono::microseconds(static_cast<long long>(
                           static_cast<double>(sent) * 1e6 / static_cast<double>(bytesPerSecond)));
    while (std::chrono::steady_clock::now() < due) {
      if (stopping) return false;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          due - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
    }
    return !stopping;
  }

  // Of the reply, only status, headers, honourRange, contentType and bytesPerSecond are used here.
  // The stream is held by a shared_ptr because httplib calls the content provider from a worker
  // after this returns.
  void answerFile(const SiteReply& reply, const httplib::Request& raw, httplib::Response& res) {
    std::error_code ec;
    auto size = std::filesystem::file_size(reply.bodyFile, ec);
    auto in = std::make_shared<std::ifstream>(reply.bodyFile, std::ios::binary);
    if (ec || !*in) {
      res.status = 404;
      res.set_content("", "text/plain");
      return;
    }
    for (const auto& [name, value] : reply.headers)
      res.set_header(name, value);
    std::size_t first = 0, length = static_cast<std::size_t>(size);
    res.status = reply.status;
    std::string range = raw.get_header_value("Range");
    // Only a 200 reply is ever cut to a range, so a handler's 404 or redirect always goes out
    // whole.
    if (reply.status == 200 && reply.honourRange && !range.empty() &&
        ifRangeHolds(raw, reply.headers)) {
      if (auto r = parseRange(range, length)) {
        if (!r->satisfiable) {
          res.status = 416;
          res.set_header("Content-Range", "bytes */" + std::to_string(size));
          res.set_content("", "text/plain");
          return;
        }
        res.set_header("Content-Range", "bytes " + std::to_string(r->first) + "-" +
                                            std::to_string(r->last) + "/" + std::to_string(size));
        first = r->first;
        length = r->last - r->first + 1;
        res.status = 206;
      }
    }
    if (res.status == 200 || res.status == 206) res.set_header("Accept-Ranges", "bytes");
    // The rate clock starts here, and the provider's offset counts bytes of this response, not of
    // the file.
    auto start = std::chrono::steady_clock::now();
    std::size_t rate = reply.bytesPerSecond;
    res.set_content_provider(
        length, reply.contentType.c_str(),
        [this, in, first, start, rate](std::size_t offset, std::size_t want,
                                       httplib::DataSink& sink) {
          if (!pace(start, offset, rate)) return false;
          // Pieces small enough that a rate cap is smooth and memory stays flat.
          std::size_t piece = std::min<std::size_t>(
              want, rate ? std::max<std::size_t>(rate / 20, 4096) : std::size_t{256} << 10);
          std::string buffer(piece, '\0');
          // The provider's offset starts at the range's first byte, so the file position is first
          // plus offset.
          in->seekg(static_cast<std::streamoff>(first + offset));
          in->read(buffer.data(), static_cast<std::streamsize>(piece));
          auto got = static_cast<std::size_t>(in->gcount());
          // If the file yields nothing, for instance because it shrank after file_size, the
          // connection is dropped instead of writing nothing forever.
          if (got == 0) return false;
          return sink.write(buffer.data(), got);
        });
  }

  // Sends an in-memory body. A range is cut before gzip, so Content-Range counts uncompressed
  // bytes and the compressed body covers only the slice.
  void answer(const SiteRequest& request, SiteReply reply, const httplib::Request& raw,
              httplib::Response& res) {
    if (!reply.bodyFile.empty()) {
      answerFile(reply, raw, res);
      return;
    }
    std::string body = std::move(reply.body);
    int status = reply.status;
    for (auto& [name, value] : reply.headers)
      res.set_header(name, value);

    std::string range = raw.get_header_value("Range");
    if (status == 200 && reply.honourRange && !range.empty() && ifRangeHolds(raw, reply.headers)) {
      if (auto r = parseRange(range, body.size())) {
        if (!r->satisfiable) {
          res.status = 416;
          res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
          res.set_content("", "text/plain");
          return;
        }
        res.set_header("Content-Range", "bytes " + std::to_string(r->first) + "-" +
                                            std::to_string(r->last) + "/" +
                                            std::to_string(body.size()));
        body = body.substr(r->first, r->last - r->first + 1);
        status = 206;
      }
    }
    if (status == 200 || status == 206) res.set_header("Accept-Ranges", "bytes");
    if (reply.gzip) {
      body = gzipBytes(body);
      res.set_header("Content-Encoding", "gzip");
    }
    res.status = status;
    (void)request;

    // A reply with no cut, no pieces and no whenSent is sent in one piece. The others need a
    // content provider that httplib calls piece by piece.
    if (!reply.dropAfter && reply.pieceSize == 0 && !reply.whenSent) {
      res.set_content(body, reply.contentType.c_str());
      return;
    }
    // Moved into a shared_ptr so the provider, which may run after answer returns, owns the body.
    auto shared = std::make_shared<std::string>(std::move(body));
    // The declared length stays the full size, so the client sees a short body. For a 1000-byte
    // body with dropAfter 300 and pieceSize 100, pieces go out at offsets 0, 100 and 200, and
    // offset 300 ends the connection.
    std::size_t cut = reply.dropAfter ? std::min(*reply.dropAfter, shared->size()) : SIZE_MAX;
    std::size_t piece = reply.pieceSize ? reply.pieceSize : shared->size();
    auto delay = reply.pieceDelay;
    std::size_t total = shared->size();
    res.set_content_provider(
        total, reply.contentType.c_str(),
        [this, shared, cut, piece, delay](std::size_t offset, std::size_t length,
                                          httplib::DataSink& sink) {
          if (offset >= cut) return false;  // drop the connection here
          // Waits in 5 ms steps before each piece, so a raised stopping flag ends the wait early.
          for (auto waited = std::chrono::milliseconds(0); waited < delay;
               waited += std::chrono::milliseconds(5)) {
            if (stopping) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          // Bounded by the piece size, by what httplib asks for, and by the bytes left before the
          // cut.
          std::size_t n = std::min({piece, length, cut - offset});
          return sink.write(shared->data() + offset, n);
        },
        [whenSent = std::move(reply.whenSent)](bool) {
          if (whenSent) whenSent();
        });
  }
};

TestSite::TestSite() : state_(std::make_unique<State>()) {
  State& s = *state_;
  // Enough workers for a client that downloads several files in several parts at once.
  s.server.new_task_queue = [] { return new httplib::ThreadPool(24); };
  // A one-second keep-alive closes idle connections quickly. The five-second read and write
  // timeouts limit how long a stalled client holds a worker.
  s.server.set_keep_alive_timeout(1);
  s.server.set_read_timeout(5, 0);
  s.server.set_write_timeout(5, 0);
  // Every request is answered here and returns Handled, so the library's own routing never runs.
  s.server.set_pre_routing_handler([&s](const httplib::Request& raw, httplib::Response& res) {
    SiteRequest request;
    request.method = raw.method;
    request.path = raw.path;
    request.target = raw.target;
    // A request line in absolute form (as a proxy forwards it) is served by its path.
    if (auto scheme = request.path.find("://"); scheme != std::string::npos) {
      auto slash = request.path.find('/', scheme + 3);
      request.path = slash == std::string::npos ? "/" : request.path.substr(slash);
    }
    auto q = raw.target.find('?');
    if (q != std::string::npos) request.query = raw.target.substr(q + 1);
    // Names are stored lower-cased. The address entries that the server library adds among the
    // headers are left out, so the log holds only what the client sent.
    for (const auto& [name, value] : raw.headers) {
      std::string key = lower(name);
      if (key == "remote_addr" || key == "remote_port" || key == "local_addr" ||
          key == "local_port")
        continue;
      request.headers.emplace_back(key, value);
    }
    {
      // Logged before routing, so requests answered with 404 appear in the log too.
      std::lock_guard lock(s.mutex);
      s.log.push_back(request);
    }
    // This site decides ranges and compression itself: the server library would otherwise
    // slice bodies for every Range header and compress text for every client that accepts it.
    auto& mutableRaw = const_cast<httplib::Request&>(raw);
    mutableRaw.ranges.clear();
    mutableRaw.headers.erase("Accept-Encoding");

    bool found = false;
    SiteHandler handler = s.lookup(request.path, found);
    SiteReply reply = found ? handler(request) : s.fromFolder(request.path);
    s.answer(request, std::move(reply), raw, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // The catalogue readers take a link's quality from the first 2160, 1080, 720 or 480 anywhere
  // in its address, port included: a site on port 47201 would label every link "720p" and make
  // names and labels in tests depend on the port drawn. Only ports free of those numbers are used.
  for (int tries = 0; tries < 200 && s.port <= 0; ++tries) {
    int candidate = closedLoopbackPort();
    std::string digits = std::to_string(candidate);
    bool clean = true;
    for (const char* quality : {"2160", "1080", "720", "480"})
      clean = clean && digits.find(quality) == std::string::npos;
    // Another process may take the candidate between the probe and the bind: try another.
    if (clean && s.server.bind_to_port("127.0.0.1", candidate)) s.port = candidate;
  }
  if (s.port <= 0) throw std::runtime_error("test site: cannot bind a loopback port");
  // The server listens on its own thread. The loop below keeps the constructor from returning
  // before the server runs.
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  // stop() only acts on a running server, so the constructor returns once it runs.
  while (!s.server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopping is raised first so paced and delayed bodies end, then the server stops and its thread
// is joined.
TestSite::~TestSite() {
  state_->stopping = true;
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

std::string TestSite::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

int TestSite::port() const {
  return state_->port;
}

// Replaces any handler already set for the same path, and may be called while requests are being
// served.
void TestSite::route(std::string path, SiteHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes[std::move(path)] = std::move(handler);
}

void TestSite::routePrefix(std::string prefix, SiteHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->prefixRoutes[std::move(prefix)] = std::move(handler);
}

// Each hit gets a fresh copy of the reply, so one fixed reply can be served any number of times.
void TestSite::reply(std::string path, SiteReply reply) {
  route(std::move(path), [reply = std::move(reply)](const SiteRequest&) { return reply; });
}

// From "/r" with 3 hops to "/end", this registers /r → /r/1, /r/1 → /r/2 and /r/2 → /end. A hops
// of zero or less registers nothing.
void TestSite::redirectChain(const std::string& from, int hops, const std::string& to, int status) {
  std::string current = from;
  for (int i = 1; i <= hops; ++i) {
    std::string next = i == hops ? to : from + "/" + std::to_string(i);
    reply(current, SiteReply::redirectTo(next, status));
    current = next;
  }
}

// An empty path turns the folder off, and unrouted requests then get 404.
void TestSite::serveFolder(std::filesystem::path folder) {
  std::lock_guard lock(state_->mutex);
  state_->folder = std::move(folder);
}

void TestSite::honourRangesInFolder(bool honour) {
  std::lock_guard lock(state_->mutex);
  state_->folderRanges = honour;
}

// Returns a copy taken under the lock, so the caller can inspect it while workers keep logging.
std::vector<SiteRequest> TestSite::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::vector<std::string> TestSite::paths() const {
  std::vector<std::string> out;
  for (const auto& r : requests())
    out.push_back(r.path);
  return out;
}

// Counts requests by exact path. The query is not part of the path, so "/a?x=1" counts as "/a".
std::size_t TestSite::hits(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(
      std::count_if(state_->log.begin(), state_->log.end(),
                    [&](const SiteRequest& r) { return r.path == path; }));
}

void TestSite::clearLog() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

// Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back. The
// port is released before returning, so another socket may take it afterwards.
int closedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  ::close(fd);  // never listened on: connecting is refused
  return ntohs(addr.sin_port);
}

}  // namespace lumaro::test
