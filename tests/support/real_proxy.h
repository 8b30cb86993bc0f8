#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace lumaro::test {

// A real HTTP proxy (Debian's tinyproxy) on 127.0.0.1 at a free port, started by the test and
// stopped by its process id when the object goes away. With an upstream port, every request
// is passed on to that loopback port as to a further proxy (absolute-form request line), so a
// test site there answers requests whose own address is unreachable.
class RealProxy {
 public:
  explicit RealProxy(int upstreamPort = 0);
  ~RealProxy();
  RealProxy(const RealProxy&) = delete;
  RealProxy& operator=(const RealProxy&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace lumaro::test
