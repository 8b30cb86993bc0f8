// The completion path under load: 16 downloads whose answers are held at a loopback site and
// released together, so all of them finish at the same moment (each one's history save waited
// for, then the active downloads file), over many rounds. Measures the time from the release to
// the last row in the history, and counts the finished downloads the history file lacks once
// the saves are done. The reference is the least any design could spend on the same moment:
// one atomic, flushed write of the final history file per finished download, one after the
// other, on the same disk in the same run.
//
//   completion_bench [ROUNDS]     default 30
//
// Lines starting "ROW|" feed the table of scripts/bench.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/app/app_context.h"
#include "core/base/files.h"
#include "core/downloads/actions.h"
#include "core/store/history.h"
#include "core/store/store_file.h"
#include "test-site/test_site.h"

using namespace lumaro;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kDownloads = 16;

// Holds every answer until the bench opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    arrived_.notify_all();
    opened_.wait(lock, [&] { return open_; });
  }
  void waitForAll(int count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 20s, [&] { return waiting_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_, opened_;
  int waiting_ = 0;
  bool open_ = false;
};

struct Round {
  double millis = 0;
  std::size_t lost = 0;
  std::string finalHistory;
};

std::filesystem::path freshHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lumaro-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::exit(1);
  return tmpl;
}

Round runRound() {
  const std::filesystem::path home = freshHome();
  Round round;
  {
    test::TestSite site;
    Gate gate;
    site.routePrefix("/ep/", [&](const test::SiteRequest&) {
      gate.wait();
      return test::SiteReply::text(std::string(64 << 10, 'e'), "video/x-matroska");
    });
    app::AppOptions options;
    options.home = home;
    options.logSink = [](std::string_view) {};
    app::AppContext app(std::move(options));
    app.loadStores();
    app.store().with([&](store::StoreState& s) { s.config.downloadDrive = home.string(); });
    for (int i = 1; i <= kDownloads; ++i) {
      downloads::startDownload(app.downloadServices(), "series__show",
                               site.url("/ep/The.Show.S01E" + std::to_string(10 + i) + ".mkv"));
    }
    gate.waitForAll(kDownloads);
    const auto released = Clock::now();
    gate.open();
    app.tasks().waitIdle("download");
    round.millis = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
    app.writers().flush();
    const auto stored = store::readStoreJSON(app.files().history());
    const std::size_t inFile = stored ? store::historyItemsFromJSON(*stored).size() : 0;
    round.lost = kDownloads > static_cast<int>(inFile) ? kDownloads - inFile : 0;
    round.finalHistory = app.store().with(
        [](const store::StoreState& s) { return store::historyFileText(s.history); });
  }
  std::filesystem::remove_all(home);
  return round;
}

// One flushed atomic write of the history file per finished download, back to back.
double referenceMillis(const std::string& finalHistory) {
  const std::filesystem::path home = freshHome();
  const auto file = home / ".lumaro_downloads_history.json";
  const auto began = Clock::now();
  for (int i = 0; i < kDownloads; ++i)
    (void)base::writeFileAtomic(file, finalHistory);
  const double millis = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  std::filesystem::remove_all(home);
  return millis;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  std::vector<double> ours, reference;
  std::size_t lost = 0;
  for (int i = 0; i < rounds; ++i) {
    Round round = runRound();
    ours.push_back(round.millis);
    reference.push_back(referenceMillis(round.finalHistory));
    lost += round.lost;
  }
  const double oursMedian = median(ours), referenceMedian = median(reference);
  std::printf(
      "16 downloads finishing at once, %d rounds: median %.1f ms to the last history row "
      "(%.0f completions/s); 16 flushed history writes back to back: median %.1f ms; "
      "finished downloads missing from the history file: %zu\n",
      rounds, oursMedian, kDownloads * 1000.0 / oursMedian, referenceMedian, lost);
  std::printf("ROW|16 completions at once vs 16 history writes|%.1f ms|%.1f ms|%.2f|at most 1\n",
              oursMedian, referenceMedian, oursMedian / referenceMedian);
  std::printf("ROW|finished rows lost over %d rounds|%zu|0|-|none\n", rounds, lost);
  return lost == 0 ? 0 : 1;
}
