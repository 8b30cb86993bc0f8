#pragma once

#include "core/base/environment.h"
#include "core/base/guarded.h"
#include "core/base/log.h"
#include "core/net/proxy_reachability.h"

namespace lumaro::net {

// What an HTTP client takes from its surroundings: the environment's proxy variables, the
// shared record of the last proxy probe (the proxy reachability lock) and the log.
struct ClientEnvironment {
  base::EnvLookup env;
  Guarded<ProxyReachability>& reachability;
  base::Log& log;
};

}  // namespace lumaro::net
