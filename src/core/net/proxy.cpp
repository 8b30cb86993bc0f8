/*
 * Decides whether a request goes through the environment proxy. It reads the proxy variable for
 * the URL's scheme, checks the host against NO_PROXY, and then checks that the proxy accepts a TCP
 * connection. proxyForRequest runs these steps in that order, so the network probe happens only
 * when a proxy is set and the host is not excluded. Probe answers live in one guarded record per
 * environment, so switching between two proxies replaces the entry each time.
 */
#include "core/net/proxy.h"

#include <curl/curl.h>

#include <algorithm>

#include "core/base/text.h"

namespace lumaro::net {

namespace {

using namespace std::chrono_literals;

// Used for both the connect phase and the whole probe, so a cache miss in proxyReachable holds the
// requesting thread for about this long at most.
constexpr auto kProbeLimit = 350ms;
// A success is kept longer than a failure, so a proxy that comes back up is noticed within a few
// seconds.
constexpr auto kKeepSuccess = 15s;
constexpr auto kKeepFailure = 4s;

// The host part of a NO_PROXY entry that is written as host and port; the entry unchanged
// when it does not split that way.
std::string entryHost(const std::string& entry) {
  // A bracketed entry with a port gives the inner address, e.g. "[::1]:8080" gives "::1"; "[::1]"
  // has no "]:" and is returned as written, brackets included.
  if (!entry.empty() && entry.front() == '[') {
    auto close = entry.find("]:");
    if (close != std::string::npos) return entry.substr(1, close - 1);
    return entry;
  }
  // Only a single colon counts as a port separator: "example.com:3128" gives "example.com", while
  // "fe80::1" has several colons and stays whole.
  auto colon = entry.find(':');
  if (colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos)
    return entry.substr(0, colon);
  return entry;
}

// False also when libcurl cannot make a handle.
bool tcpOpens(const std::string& address) {
  CURL* probe = curl_easy_init();
  if (probe == nullptr) return false;
  std::string url = "http://" + address + "/";
  curl_easy_setopt(probe, CURLOPT_URL, url.c_str());
  // CONNECT_ONLY stops once the connection is made, so no request is sent; the empty CURLOPT_PROXY
  // keeps libcurl from routing the probe through a proxy from its own environment variables.
  curl_easy_setopt(probe, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(probe, CURLOPT_PROXY, "");
  curl_easy_setopt(probe, CURLOPT_NOSIGNAL, 1L);
  // FRESH_CONNECT makes libcurl open a new connection rather than reuse one, so the probe really
  // tests that the proxy accepts connections now.
  curl_easy_setopt(probe, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(probe, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kProbeLimit.count()));
  curl_easy_setopt(probe, CURLOPT_TIMEOUT_MS, static_cast<long>(kProbeLimit.count()));
  bool opened = curl_easy_perform(probe) == CURLE_OK;
  curl_easy_cleanup(probe);  // closes the connection at once
  return opened;
}

}  // namespace

// Set but empty variables are skipped, so an empty HTTPS_PROXY falls through to https_proxy and
// then to ALL_PROXY.
std::string firstEnv(const base::EnvLookup& env, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = env(name); value && !value->empty()) return *value;
  }
  return {};
}

std::optional<ProxyURL> proxyFromEnv(const base::EnvLookup& env, std::string_view scheme) {
  std::string value = scheme == "https"
                          ? firstEnv(env, {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
                          : firstEnv(env, {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"});
  // A variable holding only blanks still ends the search: it is the value, and it is unusable.
  return parseProxyURL(value);
}

// Entries are comma separated, trimmed of blanks and compared without case; "*" excludes every
// host.
bool noProxyMatch(const base::EnvLookup& env, std::string_view host) {
  std::string list = firstEnv(env, {"NO_PROXY", "no_proxy"});
  if (list.empty()) return false;
  std::string name = base::asciiLower(host);
  std::size_t pos = 0;
  // The "<=" lets the entry after the last comma be read; find then gives npos, which is clamped
  // to the size, and pos steps past it to end the loop.
  while (pos <= list.size()) {
    std::size_t comma = std::min(list.find(',', pos), list.size());
    std::string entry =
        base::asciiLower(base::trimBlanks(std::string_view(list).substr(pos, comma - pos)));
    pos = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    // The port and a leading dot are dropped, so ".example.com" and "example.com:443" both match
    // "example.com" and its subdomains.
    entry = entryHost(entry);
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (name == entry) return true;
    // A suffix matches only at a label boundary: "example.com" matches "cdn.example.com" but not
    // "badexample.com".
    if (name.size() > entry.size() && name.ends_with(entry) &&
        name[name.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

std::string proxyProbeAddress(const ProxyURL& proxy) {
  // A host holding a colon (IPv6) is bracketed so the port separator stays clear: host "::1" with
  // port "3128" gives "[::1]:3128".
  std::string host =
      proxy.host.find(':') != std::string::npos ? "[" + proxy.host + "]" : proxy.host;
  if (!proxy.port.empty()) return host + ":" + proxy.port;
  return host + (proxy.scheme == "https" ? ":443" : ":80");
}

bool proxyReachable(Guarded<ProxyReachability>& reachability, const ProxyURL& proxy) {
  // Taken before the probe and stored as probedAt, so the keep window counts from when probing
  // began.
  auto began = std::chrono::steady_clock::now();
  // The cache is read under the guard's lock; a record answers only for the same proxy text and
  // only while younger than its keep time, and a record never probed never answers.
  auto cached = reachability.with([&](const ProxyReachability& record) {
    std::optional<bool> answer;
    if (record.key == proxy.text && !record.key.empty()) {
      auto keep = record.reachable ? kKeepSuccess : kKeepFailure;
      if (began - record.probedAt < keep) answer = record.reachable;
    }
    return answer;
  });
  if (cached) return *cached;

  // Probed outside the lock: two tasks may probe at once; the last to finish writes.
  bool reachable = tcpOpens(proxyProbeAddress(proxy));
  reachability.with([&](ProxyReachability& record) {
    record.key = proxy.text;
    record.reachable = reachable;
    record.probedAt = began;
    ++record.probes;
  });
  return reachable;
}

// Nothing for an unparsable URL, a scheme with no proxy set, a host NO_PROXY excludes, or a proxy
// that fails the probe.
std::optional<ProxyURL> proxyForRequest(ClientEnvironment& client, std::string_view url) {
  auto parts = urlParts(url);
  if (!parts) return std::nullopt;
  auto proxy = proxyFromEnv(client.env, parts->scheme);
  if (!proxy || noProxyMatch(client.env, parts->host) ||
      !proxyReachable(client.reachability, *proxy))
    return std::nullopt;
  return proxy;
}

}  // namespace lumaro::net
