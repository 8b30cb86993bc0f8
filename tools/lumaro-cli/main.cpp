// lumaro-cli: runs named calls through the same call table as the window, without a window.
//
//   lumaro-cli CALL [ARG...]          each ARG is a JSON value, or a string when it is not JSON
//                                     (or when the call expects text there)
//   lumaro-cli CALL [ARG...] --wait-downloads
//   lumaro-cli --session              one JSON array per input line: ["CALL", args...]
//
// Standard output holds only results, one line each; the log goes to standard error.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "cli_host.h"
#include "core/json/json.h"

namespace {

using namespace lumaro;
using namespace std::chrono_literals;

void printLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool isDone(const std::string& pushed) {
  auto parsed = parseJSON(pushed);
  if (!parsed || !parsed->is_object()) return false;
  auto it = parsed->find("done");
  return it != parsed->end() && it->is_boolean() && it->get<bool>();
}

class Driver {
 public:
  Driver()
      : app_(makeOptions()),
        host_(queue_, app_.env("LUMARO_PICK_SUBTITLE_FILE"), app_.home()),
        bridge_(app_, host_, host_) {
    app_.loadStores();
  }

  // Runs one call and prints everything it produces. Answers the exit code.
  int run(const std::string& name, const Json& args) {
    auto answer = bridge_.call(name, toJSON(args));
    if (!answer) {
      std::fprintf(stderr, "%s\n", answer.error().message.c_str());
      return 2;
    }
    if (const auto* text = std::get_if<std::string>(&*answer)) {
      printLine(*text);
    } else {
      printLine(bridge::encodeAnswer(*answer));
    }
    switch (bridge::findCall(name)->kind) {
      case bridge::CallKind::synchronous: drainQueued(); return 0;
      case bridge::CallKind::asynchronous: return awaitDelivery(args.at(0).get<std::string>());
      case bridge::CallKind::push: awaitPushes(); return 0;
    }
    return 0;
  }

  int waitDownloads() {
    app_.tasks().waitIdle("download");
    drainQueued();
    auto answer = bridge_.call("vexDownloads", "[]");
    printLine(answer ? std::get<std::string>(*answer) : "null");
    return 0;
  }

 private:
  static app::AppOptions makeOptions() {
    app::AppOptions options = app::AppOptions::fromProcess();
    options.logSink = base::stderrSink();
    return options;
  }

  // Handles one event; answers it so callers can look for what they wait on.
  std::optional<cli::Event> step(std::chrono::milliseconds timeout) {
    auto event = queue_.next(timeout);
    if (event) {
      if (auto* work = std::get_if<std::function<void()>>(&*event)) (*work)();
    }
    return event;
  }

  void drainQueued() {
    while (step(0ms)) {
    }
  }

  int awaitDelivery(const std::string& requestId) {
    for (;;) {
      auto event = step(50ms);
      if (!event) {
        if (app_.tasks().running() == 0 && !(event = step(0ms))) {
          std::fprintf(stderr, "no answer was delivered for %s\n", requestId.c_str());
          return 1;
        }
        if (!event) continue;
      }
      if (auto* delivery = std::get_if<cli::Delivery>(&*event)) {
        if (delivery->requestId == requestId) {
          printLine(delivery->jsonText);
          return 0;
        }
      }
    }
  }

  void awaitPushes() {
    for (;;) {
      auto event = step(50ms);
      if (!event) {
        // The work behind the stream has ended without a final snapshot.
        if (app_.tasks().running() == 0 && !(event = step(0ms))) return;
        if (!event) continue;
      }
      if (auto* pushed = std::get_if<cli::Pushed>(&*event)) {
        printLine(pushed->jsonText);
        if (isDone(pushed->jsonText)) return;
      }
    }
  }

  cli::EventQueue queue_;
  app::AppContext app_;
  cli::CliHost host_;
  bridge::Bridge bridge_;
};

// A command-line argument: its JSON value, or the text itself when it is not JSON. A text
// parameter takes the argument's own text whenever it is not a JSON string, so JSON handed to a
// call that expects JSON text (vexSettings '{"theme":"x"}') needs no second quoting.
Json argumentValue(const std::string& arg, const bridge::CallSpec* spec, std::size_t index) {
  auto parsed = parseJSON(arg);
  bool textParam = spec != nullptr && index < spec->params.size() &&
                   spec->params[index] == bridge::ParamType::text;
  if (!parsed || (textParam && !parsed->is_string())) return Json(arg);
  return *parsed;
}

int runSession(Driver& driver) {
  std::string line;
  int status = 0;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = parseJSON(line);
    if (!parsed || !parsed->is_array() || parsed->empty() || !(*parsed)[0].is_string()) {
      std::fprintf(stderr, "a session line must be a JSON array: [\"CALL\", args...]\n");
      status = 2;
      continue;
    }
    std::string name = (*parsed)[0].get<std::string>();
    Json args(parsed->begin() + 1, parsed->end());
    int code = name == "wait-downloads" ? driver.waitDownloads() : driver.run(name, args);
    if (code != 0) status = code;
    std::fflush(stdout);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  bool session = std::erase(words, "--session") > 0;
  bool waitDownloads = std::erase(words, "--wait-downloads") > 0;
  if (session != words.empty()) {
    std::fprintf(stderr,
                 "usage: lumaro-cli CALL [ARG...] [--wait-downloads]\n"
                 "       lumaro-cli --session   (one JSON array per line on standard input)\n");
    return 2;
  }
  Driver driver;
  if (session) return runSession(driver);
  Json args = Json::array();
  const bridge::CallSpec* spec = bridge::findCall(words[0]);
  for (std::size_t i = 1; i < words.size(); ++i) {
    args.push_back(argumentValue(words[i], spec, i - 1));
  }
  int code = driver.run(words[0], args);
  if (code == 0 && waitDownloads) code = driver.waitDownloads();
  return code;
}
