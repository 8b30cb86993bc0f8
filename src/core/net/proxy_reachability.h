#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace lumaro::net {

// The last proxy probe of a context: one proxy at a time (probing another replaces it).
struct ProxyReachability {
  std::string key;  // the proxy URL as text; empty before the first probe
  bool reachable = false;
  std::chrono::steady_clock::time_point probedAt{};
  std::uint64_t probes = 0;  // probes made so far, for diagnostics
};

}  // namespace lumaro::net
