#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/environment.h"
#include "core/base/guarded.h"
#include "core/net/client_environment.h"
#include "core/net/url.h"

namespace lumaro::net {

// The value of the first named environment variable that is set and not empty, or "".
std::string firstEnv(const base::EnvLookup& env, std::initializer_list<const char*> names);

// The environment proxy for a request scheme: HTTPS_PROXY/https_proxy then ALL_PROXY/all_proxy
// for "https", HTTP_PROXY/http_proxy then ALL_PROXY/all_proxy for anything else.
std::optional<ProxyURL> proxyFromEnv(const base::EnvLookup& env, std::string_view scheme);

// Whether NO_PROXY/no_proxy excludes a host (a name without port and brackets).
bool noProxyMatch(const base::EnvLookup& env, std::string_view host);

// Where the reachability probe connects: "host:port", with 443 for an https proxy and 80
// otherwise when the URL names no port, and IPv6 addresses in brackets.
std::string proxyProbeAddress(const ProxyURL& proxy);

// Whether a TCP connection to the proxy opens within 350 ms. The answer is kept in the
// shared reachability record for 15 s after a success and 4 s after a failure.
bool proxyReachable(Guarded<ProxyReachability>& reachability, const ProxyURL& proxy);

// The proxy the proxied transport uses for a request to `url`, or nothing (connect directly).
std::optional<ProxyURL> proxyForRequest(ClientEnvironment& client, std::string_view url);

}  // namespace lumaro::net
