/*
 * Runs a shell command with three files in a temporary folder as its standard input, output and
 * error, then reads the output files back.
 */
#include "support/run_command.h"

#include <sys/wait.h>

#include <cstdio>

#include "support/temp_dir.h"

namespace lumaro::test {

std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // A quote closes the quoted run, adds an escaped quote and reopens it, so a'b becomes
      // 'a'\''b'.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

CommandResult runCommand(const std::string& command, const std::string& input) {
  TempDir dir;
  writeFile(dir / "stdin", input);
  std::string full = "(" + command + ") <" + shellQuote((dir / "stdin").string()) + " >" +
                     shellQuote((dir / "stdout").string()) + " 2>" +
                     shellQuote((dir / "stderr").string());
  int status = std::system(full.c_str());
  CommandResult result;
  // A command ended by a signal reports -1 instead of an exit code.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readFile(dir / "stdout");
  result.err = readFile(dir / "stderr");
  return result;
}

}  // namespace lumaro::test
