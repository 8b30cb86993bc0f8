// Starting programs and serving files with nginx on loopback, shared by the benches that
// compare against programs reading the same address.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>  // environ

#include <filesystem>
#include <string>
#include <vector>

namespace lumaro::bench {

// Starts `words[0]` (looked up in PATH) with the rest as its arguments: its process id, or -1.
pid_t spawn(const std::vector<std::string>& words, posix_spawn_file_actions_t* actions = nullptr,
            char** env = environ);

// nginx with a configuration of its own in `dir` (which must exist), serving `dir`/www on a free
// loopback port of 127.0.0.1 (and of 127.0.0.2 up to 127.0.0.`addresses`, for measurements that
// need each client on a host of its own). Stopped by its process id when this is destroyed.
class LoopbackNginx {
 public:
  // `serverLines`: extra lines inside the server block, such as locations.
  explicit LoopbackNginx(const std::filesystem::path& dir, const std::string& serverLines = "",
                         int addresses = 1);
  ~LoopbackNginx();
  LoopbackNginx(const LoopbackNginx&) = delete;
  LoopbackNginx& operator=(const LoopbackNginx&) = delete;

  // Whether it started and accepts connections (else see `dir`/error.log).
  bool running() const { return running_; }
  // "http://127.0.0.1:PORT"
  std::string base() const;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = -1;
  bool running_ = false;
};

}  // namespace lumaro::bench
