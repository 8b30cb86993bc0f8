/*
 * Builds an app context whose home is a fresh temporary folder and whose log lines go into a
 * shared list guarded by a mutex.
 */
#include "support/test_context.h"

namespace lumaro::test {

TestContext::TestContext(app::AppOptions options) {
  options.home = home_.path();
  // The sink keeps its own copy of the shared pointer, so the list outlives any use of the sink.
  options.logSink = [captured = captured_](std::string_view line) {
    std::lock_guard lock(captured->mutex);
    captured->lines.emplace_back(line);
  };
  app_ = std::make_unique<app::AppContext>(std::move(options));
}

std::vector<std::string> TestContext::logLines() const {
  std::lock_guard lock(captured_->mutex);
  return captured_->lines;
}

}  // namespace lumaro::test
