#pragma once

// A helper program of the kill tests, started with its standard output on a pipe: it writes
// one byte there once it has reached the work the test kills it in.

#include <unistd.h>

#include <string>
#include <vector>

namespace lumaro::test {

struct ReportingChild {
  pid_t pid = -1;
  int ready = -1;  // the pipe's read end until the report is read
};

// Starts `program` with `arguments` without waiting for it, so several can start at once.
inline ReportingChild spawnReportingChild(const char* program,
                                          const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  if (pid < 0) {
    ::close(pipeEnds[0]);
    return {};
  }
  return {pid, pipeEnds[0]};
}

// Waits for the child's report; false when it died first. The pipe is closed either way.
inline bool awaitReport(ReportingChild& child) {
  char byte = 0;
  bool reported = child.pid > 0 && ::read(child.ready, &byte, 1) == 1;
  if (child.ready >= 0) ::close(child.ready);
  child.ready = -1;
  return reported;
}

}  // namespace lumaro::test
