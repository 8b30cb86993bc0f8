/*
 * Starts a tinyproxy process for a test and stops it again. The constructor writes a config into
 * the object's temporary folder, forks and execs the proxy in the foreground, then polls the
 * chosen loopback port until it accepts a connection. The destructor sends a stop signal and
 * escalates to a kill. pid_ is -1 whenever no child is left to reap, which tells the destructor to
 * do nothing.
 */
#include "support/real_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/test_site.h"

namespace lumaro::test {

namespace {

// Tries one TCP connect to the loopback port to learn whether anything listens there, and closes
// the socket either way.
bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

RealProxy::RealProxy(int upstreamPort) {
  port_ = closedLoopbackPort();
  std::string config = "Port " + std::to_string(port_) +
                       "\nListen 127.0.0.1\nTimeout 30\nMaxClients 64\nLogLevel Critical\n"
                       "LogFile \"" +
                       (dir_ / "proxy.log").string() + "\"\nAllow 127.0.0.1\n";
  // Only a positive port adds an Upstream line, so the default of 0 gives a proxy that contacts
  // destinations directly.
  if (upstreamPort > 0) config += "Upstream http 127.0.0.1:" + std::to_string(upstreamPort) + "\n";
  std::string configPath = (dir_ / "proxy.conf").string();
  writeFile(configPath, config);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // In the child, _exit(127) is reached only if execlp fails, and it leaves without running the
  // parent's exit handlers.
  if (pid_ == 0) {
    ::execlp("tinyproxy", "tinyproxy", "-d", "-c", configPath.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Polls up to 500 times at 10 ms, about five seconds. A child that has already exited means the
  // proxy or its config failed, so it is reaped and reported at once rather than after the loop
  // runs out.
  for (int i = 0; i < 500; ++i) {
    if (accepts(port_)) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("tinyproxy did not start (is it installed? see scripts/setup)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGTERM);
  // The port never opened in time and the child has just been sent a stop signal. It is reaped
  // here because a constructor that throws never reaches the destructor.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  throw std::runtime_error("tinyproxy did not start listening");
}

RealProxy::~RealProxy() {
  if (pid_ <= 0) return;
  // The proxy can miss a stop request that arrives while it sits in a restarted system call and
  // then waits for a connection that never comes: after two seconds it is killed outright.
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Polls 200 times at 10 ms; waitpid returning the child's id also reaps it.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
}

}  // namespace lumaro::test
