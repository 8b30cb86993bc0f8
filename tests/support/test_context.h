#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app/app_context.h"
#include "support/temp_dir.h"

namespace lumaro::test {

// A context over a fresh temporary home folder whose log lines are captured, not printed.
class TestContext {
 public:
  explicit TestContext(app::AppOptions options = {});

  app::AppContext& app() { return *app_; }
  const TempDir& home() const { return home_; }
  std::vector<std::string> logLines() const;

 private:
  TempDir home_;
  struct Captured {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Captured> captured_ = std::make_shared<Captured>();
  std::unique_ptr<app::AppContext> app_;
};

}  // namespace lumaro::test
