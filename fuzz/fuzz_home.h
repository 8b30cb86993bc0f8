#pragma once

// A program context over a private temporary home folder, made once per fuzz process and
// removed with its files at exit. Targets that go through the real store loaders write their
// input into its files; its log is dropped.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "core/app/app_context.h"

namespace lumaro::fuzz {

class FuzzHome {
 public:
  FuzzHome() : folder_(makeFolder()) {
    app::AppOptions options;
    options.home = folder_;
    options.logSink = [](std::string_view) {};
    context_ = std::make_unique<app::AppContext>(std::move(options));
  }
  ~FuzzHome() {
    context_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  FuzzHome(const FuzzHome&) = delete;
  FuzzHome& operator=(const FuzzHome&) = delete;

  app::AppContext& context() { return *context_; }

 private:
  static std::filesystem::path makeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumaro-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    return pattern;
  }

  std::filesystem::path folder_;
  std::unique_ptr<app::AppContext> context_;
};

// The one home of this process.
inline FuzzHome& fuzzHome() {
  static FuzzHome home;
  return home;
}

}  // namespace lumaro::fuzz
