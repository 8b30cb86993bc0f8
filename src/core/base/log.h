#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace lumaro::base {

// "HH:MM:SS  text" for the given local time, without the line break.
std::string formatLogLine(const std::tm& localTime, std::string_view text);

// The one diagnostic log. Lines go to the sink under the log lock, so lines written by many
// tasks at once never interleave. The default sink is standard output.
class Log {
 public:
  using Sink = std::function<void(std::string_view line)>;  // one whole line, break included

  Log();
  explicit Log(Sink sink);

  void logMsg(std::string_view text);

 private:
  std::mutex mutex_;  // the log lock
  Sink sink_;
};

Log::Sink stdoutSink();
Log::Sink stderrSink();

}  // namespace lumaro::base
