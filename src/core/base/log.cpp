/*
 * Formats timestamped log lines and hands them to a sink, either a standard stream or one the
 * caller supplies.
 */
#include "core/base/log.h"

#include <cstdio>

namespace lumaro::base {

// Each field is taken modulo 100, so it prints in two digits and "HH:MM:SS  " (ten characters plus
// the terminator) fits the 16-byte buffer.
std::string formatLogLine(const std::tm& localTime, std::string_view text) {
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d  ", localTime.tm_hour % 100,
                localTime.tm_min % 100, localTime.tm_sec % 100);
  std::string line(stamp);
  line.append(text);
  return line;
}

namespace {

Log::Sink fileSink(std::FILE* file) {
  return [file](std::string_view line) {
    // Write failures are ignored: the log is diagnostics only.
    (void)std::fwrite(line.data(), 1, line.size(), file);
    (void)std::fflush(file);
  };
}

}  // namespace

Log::Sink stdoutSink() {
  return fileSink(stdout);
}
Log::Sink stderrSink() {
  return fileSink(stderr);
}

Log::Log() : sink_(stdoutSink()) {}
Log::Log(Sink sink) : sink_(std::move(sink)) {}

// The time is read and the line built before the lock is taken, so only the sink call is
// serialized. An empty sink drops the line.
void Log::logMsg(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string line = formatLogLine(local, text);
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  if (sink_) sink_(line);
}

}  // namespace lumaro::base
