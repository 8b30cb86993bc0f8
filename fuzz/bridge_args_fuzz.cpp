// Arbitrary bytes as the argument array of every named call. Decoding must answer an error or
// arguments of exactly the declared types, so a handler's typed accessors can never fail. The
// calls that only command the window run for real through the bound functions (their answers
// must be JSON); calls that read sites or files are decoded only. The text also goes through the
// script literal that carries answers into the page, which must give back the same text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_home.h"
#include "fuzz_target.h"

#include "bridge/args.h"
#include "bridge/bridge.h"
#include "bridge/script_literal.h"
#include "core/json/json.h"
#include "core/subtitles/text_decoding.h"
#include "platform/host.h"

namespace {

using namespace lumaro;

// A host without a window: window commands do nothing, queued work runs at once.
class QuietHost final : public platform::Host, public bridge::PageChannel {
 public:
  void bind(const std::string& name, Binding binding) override {
    bindings.emplace_back(name, std::move(binding));
  }
  void showPage(const std::string&) override {}
  void eval(const std::string&) override {}
  void serveFiles(const std::string&, FileResolver) override {}
  void dispatch(std::function<void()> work) override { work(); }
  int run() override { return 0; }
  void beginDrag() override {}
  void minimize() override {}
  bool toggleMaximize() override { return maximized = !maximized; }
  bool isMaximized() override { return maximized; }
  void close() override {}
  void setFullscreen(bool) override {}
  void openExternal(const std::string&) override {}
  std::optional<std::filesystem::path> pickFile(const std::string&,
                                                const std::vector<platform::FileFilter>&) override {
    return std::nullopt;
  }
  void showError(const std::string&, const std::string&) override {}
  std::vector<std::string> drives() override { return {}; }
  void deliver(std::string, std::string) override {}
  void push(std::string) override {}
  void notify(std::string) override {}

  std::vector<std::pair<std::string, Binding>> bindings;
  bool maximized = false;
};

// Calls whose handlers touch neither the network nor the disk.
const std::set<std::string_view>& harmlessCalls() {
  static const std::set<std::string_view> names = {
      "vexWinDrag",  "vexWinMinimize", "vexWinMaximize", "vexWinIsMaximized",
      "vexWinClose", "vexFullscreen",  "vexOpenURL",     "vexStopExtractSubs"};
  return names;
}

void checkDecoded(const bridge::Args& args, const std::vector<bridge::ParamType>& params) {
  LUMARO_FUZZ_CHECK(args.size() == params.size());
  for (std::size_t i = 0; i < params.size() && i < args.size(); ++i) {
    switch (params[i]) {
      case bridge::ParamType::text:
        (void)args.text(i);
        break;
      case bridge::ParamType::integer:
        (void)args.integer(i);
        break;
      case bridge::ParamType::boolean:
        (void)args.boolean(i);
        break;
    }
  }
}

}  // namespace

LUMARO_FUZZ_TARGET(bridge_args) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  for (const bridge::CallSpec& spec : bridge::callTable()) {
    auto args = bridge::decodeArgs(text, spec.params);
    if (args) {
      checkDecoded(*args, spec.params);
    } else {
      LUMARO_FUZZ_CHECK(!args.error().message.empty());
    }
  }

  QuietHost host;
  bridge::Bridge bridge(fuzz::fuzzHome().context(), host, host);
  bridge.bindAll();
  for (const auto& [name, binding] : host.bindings) {
    if (!harmlessCalls().contains(name)) continue;
    auto answer = binding(text);
    if (answer) {
      LUMARO_FUZZ_CHECK(parseJSON(*answer).has_value());
    } else {
      LUMARO_FUZZ_CHECK(answer.error().starts_with(name + ": "));
    }
  }

  auto literal = parseJSON(bridge::jsonStringLiteral(text));
  LUMARO_FUZZ_CHECK(literal && literal->is_string());
  if (literal && literal->is_string() && subtitles::isValidUTF8(text)) {
    LUMARO_FUZZ_CHECK(literal->get<std::string>() == text);
  }
  return 0;
}
