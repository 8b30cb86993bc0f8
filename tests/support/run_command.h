#pragma once

#include <string>

namespace lumaro::test {

struct CommandResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `command` through /bin/sh with `input` on its standard input.
CommandResult runCommand(const std::string& command, const std::string& input = {});

// `text` quoted for /bin/sh.
std::string shellQuote(const std::string& text);

}  // namespace lumaro::test
