#pragma once

#include <string>

namespace lumaro::cli {

// What lumaro-cli's exit status means; the usage text lists them.
enum ExitCode : int {
  kExitOk = 0,
  kExitDownloadFailed = 1,  // a download that was waited for ended failed
  kExitRejected = 2,        // a call or command line was refused: unknown name, wrong arguments
  kExitNoAnswer = 3,        // an asynchronous call ended without delivering its answer
  kExitNotSaved = 4,        // a change was made but its store file could not be written
};

// The text of --help: how to run the program, every call of the call table with its arguments,
// the options and the exit codes.
std::string usageText();

// The text of --version.
std::string versionText();

}  // namespace lumaro::cli
