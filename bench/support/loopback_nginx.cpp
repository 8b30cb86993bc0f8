/*
 * Runs a foreground nginx on a free loopback port that serves dir/www, and stops it when the
 * object is destroyed. The constructor picks the port, writes nginx.conf into dir, spawns nginx
 * and polls until the port accepts connections; running_ records whether it did. base() then gives
 * the address for requests.
 */
#include "loopback_nginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

namespace lumaro::bench {

namespace {

// Binding with port zero lets the kernel choose a free port, which getsockname reads back; answers
// -1 when either call fails.
int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

// Builds a null-terminated argv from words, and posix_spawnp searches PATH for the first word;
// answers -1 when the spawn fails.
pid_t spawn(const std::vector<std::string>& words, posix_spawn_file_actions_t* actions,
            char** env) {
  std::vector<char*> argv;
  for (const auto& w : words)
    argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), env) != 0) return -1;
  return pid;
}

LoopbackNginx::LoopbackNginx(const std::filesystem::path& dir, const std::string& serverLines,
                             int addresses) {
  port_ = freeLoopbackPort();
  const std::string d = dir.string();
  std::filesystem::create_directories(dir / "temp");
  {
    std::ofstream conf(dir / "nginx.conf");
    conf << "daemon off;\nworker_processes 1;\npid " << d << "/nginx.pid;\nerror_log " << d
         << "/error.log warn;\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n"
         << "  sendfile on;\n  tcp_nopush on;\n  client_body_temp_path " << d << "/temp;\n"
         << "  proxy_temp_path " << d << "/temp;\n  default_type application/octet-stream;\n"
         << "  server {\n";
    for (int i = 1; i <= std::max(addresses, 1); ++i)
      conf << "    listen 127.0.0." << i << ":" << port_ << ";\n";
    conf << "    root " << d << "/www;\n" << serverLines << "  }\n}\n";
  }
  pid_ = spawn({"nginx", "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"});
  // Waits at most 100 × 50 ms = 5 s for nginx to accept connections.
  for (int i = 0; i < 100 && pid_ > 0 && !accepts(port_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  running_ = pid_ > 0 && accepts(port_);
}

LoopbackNginx::~LoopbackNginx() {
  if (pid_ > 0) {
    // SIGQUIT asks nginx to shut down gracefully, and waitpid reaps it.
    kill(pid_, SIGQUIT);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string LoopbackNginx::base() const {
  std::string base = "http://127.0.0.1:";
  base += std::to_string(port_);
  return base;
}

}  // namespace lumaro::bench
