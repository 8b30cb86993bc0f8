// lumaro-cli: runs named calls through the same call table as the window, without a window.
// `lumaro-cli --help` (usage.cpp) describes the command line, the options and the exit codes.
//
// Standard output holds only results, one line each; the log goes to standard error.

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "cli_host.h"
#include "core/json/json.h"
#include "progress_line.h"
#include "usage.h"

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

// Whether a call's answer refuses it: an object with an error code.
bool isRefusal(const std::string& answer) {
  auto parsed = parseJSON(answer);
  return parsed && parsed->is_object() && parsed->contains("error") && parsed->contains("code");
}

// How often the terminal's progress lines are redrawn while downloads run.
constexpr auto kMeterInterval = 250ms;

// The terminal's width for the progress lines; 80 when it cannot be told.
std::size_t terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// One progress line per download on standard error, redrawn in place, in the order the downloads
// were first seen. Log lines that arrive meanwhile are written above the lines, which are then
// drawn again below them, so neither overwrites the other.
class TerminalMeter {
 public:
  using Rows = std::vector<std::pair<std::string, cli::ProgressRow>>;

  void draw(const Rows& rows) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, row] : rows) {
      auto it = std::find_if(lines_.begin(), lines_.end(),
                             [&](const auto& line) { return line.first == id; });
      if (it == lines_.end()) {
        // Finished downloads of earlier runs are in the history as well: only those seen
        // running get a line.
        if (row.state != cli::RowState::completed) lines_.emplace_back(id, row);
      } else {
        it->second = row;
      }
    }
    // A download neither running, failed nor in the history was cancelled or deleted.
    for (auto& [id, row] : lines_) {
      bool listed =
          std::any_of(rows.begin(), rows.end(), [&](const auto& seen) { return seen.first == id; });
      if (!listed && row.state == cli::RowState::running) row.state = cli::RowState::ended;
    }
    std::string out;
    moveAboveLocked(out);
    renderLocked(out);
    write(out);
  }

  // The log's sink: called under the log lock, from any task.
  void log(std::string_view line) {
    std::lock_guard lock(mutex_);
    std::string out;
    if (drawn_ > 0) {
      moveAboveLocked(out);
      out += "\r\x1b[J";  // the old lines go; the log line takes their place
    }
    out += line;
    renderLocked(out);
    write(out);
  }

  // The lines stay on the screen as they are; the next wait starts a meter of its own.
  void finish() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    drawn_ = 0;
  }

 private:
  void moveAboveLocked(std::string& out) const {
    if (drawn_ == 0) return;
    out += "\x1b[";
    out += std::to_string(drawn_);
    out += 'A';
  }

  void renderLocked(std::string& out) {
    const std::size_t columns = terminalColumns() - 1;  // the last column would wrap
    for (const auto& [id, row] : lines_) {
      out += "\r\x1b[K";
      out += cli::progressLine(row, columns);
      out += '\n';
    }
    drawn_ = lines_.size();
  }

  static void write(const std::string& out) {
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
  }

  std::mutex mutex_;
  Rows lines_;
  std::size_t drawn_ = 0;
};

class Driver {
 public:
  explicit Driver(bool session)
      : session_(session),
        app_(makeOptions(meter_)),
        host_(queue_, app_.env("LUMARO_PICK_SUBTITLE_FILE"), app_.home()),
        bridge_(app_, host_, host_) {
    app_.loadStores();
    failedSeen_ = failedDownloads();
  }

  // Runs one call and prints everything it produces. Answers the exit code.
  int run(const std::string& name, const Json& args) {
    auto answer = bridge_.call(name, toJSON(args));
    if (!answer) return reject(answer.error().message);
    const std::string text = bridge::answerText(*answer);
    printLine(text);
    switch (bridge::findCall(name)->kind) {
      case bridge::CallKind::synchronous:
        // The call's saves are on disk, or known to have failed, before it counts as done.
        app_.writers().flush();
        drainQueued();
        if (isRefusal(text)) return cli::kExitRejected;
        if (host_.takeSaveFailure()) return cli::kExitNotSaved;
        return 0;
      case bridge::CallKind::asynchronous:
        return awaitDelivery(args.at(0).get<std::string>());
      case bridge::CallKind::push:
        awaitPushes();
        return 0;
    }
    return 0;
  }

  // A refused call or line: its message on standard error and, in a session, as a JSON line on
  // standard output, so the program driving the session gets an answer to every line.
  int reject(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    if (session_) printLine(toJSON(Json{{"error", message}}));
    return cli::kExitRejected;
  }

  // Waits until no download runs, prints the download list, and answers kExitDownloadFailed
  // when a download failed that had not failed in that same attempt when the last wait ended
  // (or the program started): a retried download that fails again counts.
  int waitDownloads() {
    if (isatty(STDERR_FILENO)) {
      while (!app_.tasks().waitIdleFor(kMeterInterval, "download"))
        meter_.draw(progressRows());
      meter_.draw(progressRows());
      meter_.finish();
    } else {
      app_.tasks().waitIdle("download");
    }
    drainQueued();
    auto answer = bridge_.call("vexDownloads", "[]");
    printLine(answer ? bridge::answerText(*answer) : "null");
    std::set<std::pair<std::string, std::uint64_t>> failed = failedDownloads();
    const bool newlyFailed = std::ranges::any_of(
        failed, [&](const auto& attempt) { return !failedSeen_.contains(attempt); });
    failedSeen_ = std::move(failed);
    return newlyFailed ? cli::kExitDownloadFailed : cli::kExitOk;
  }

 private:
  static app::AppOptions makeOptions(TerminalMeter& meter) {
    app::AppOptions options = app::AppOptions::fromProcess();
    options.logSink = [&meter](std::string_view line) { meter.log(line); };
    return options;
  }

  // The failed downloads, each with the attempt that failed.
  std::set<std::pair<std::string, std::uint64_t>> failedDownloads() {
    return app_.downloads().with([](const std::map<std::string, downloads::DownloadItem>& items) {
      std::set<std::pair<std::string, std::uint64_t>> failed;
      for (const auto& [id, item] : items)
        if (item.Status == downloads::kStatusFailed) failed.emplace(id, item.attempt);
      return failed;
    });
  }

  // The running and failed downloads, and the ones that finished since they were first seen.
  std::vector<std::pair<std::string, cli::ProgressRow>> progressRows() {
    std::vector<std::pair<std::string, cli::ProgressRow>> rows =
        app_.downloads().with([](const std::map<std::string, downloads::DownloadItem>& items) {
          std::vector<std::pair<std::string, cli::ProgressRow>> active;
          for (const auto& [id, item] : items) {
            active.emplace_back(
                id,
                cli::ProgressRow{item.Title, item.Progress, item.TotalSize > 0, item.InfoStr,
                                 item.Status == downloads::kStatusFailed ? cli::RowState::failed
                                                                         : cli::RowState::running});
          }
          return active;
        });
    app_.store().with([&](const store::StoreState& state) {
      for (const store::HistoryItem& entry : state.history.items)
        rows.emplace_back(entry.ID,
                          cli::ProgressRow{entry.Title, 100, true, {}, cli::RowState::completed});
    });
    return rows;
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
          std::string message = "no answer was delivered for " + requestId;
          std::fprintf(stderr, "%s\n", message.c_str());
          if (session_) printLine(toJSON(Json{{"error", message}}));
          return cli::kExitNoAnswer;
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

  const bool session_;
  std::set<std::pair<std::string, std::uint64_t>> failedSeen_;  // failed as the last wait ended
  TerminalMeter meter_;  // before the context, whose log writes through it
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
      status = driver.reject("a session line must be a JSON array: [\"CALL\", args...]");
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
  if (std::ranges::any_of(words, [](const std::string& w) { return w == "--help" || w == "-h"; })) {
    std::fputs(cli::usageText().c_str(), stdout);
    return cli::kExitOk;
  }
  if (std::ranges::find(words, "--version") != words.end()) {
    std::fputs(cli::versionText().c_str(), stdout);
    return cli::kExitOk;
  }
  bool session = std::erase(words, "--session") > 0;
  bool waitDownloads = std::erase(words, "--wait-downloads") > 0;
  if (session != words.empty()) {
    std::fprintf(stderr,
                 "usage: lumaro-cli CALL [ARG...] [--wait-downloads]\n"
                 "       lumaro-cli --session\n"
                 "lumaro-cli --help tells more.\n");
    return cli::kExitRejected;
  }
  Driver driver(session);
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
