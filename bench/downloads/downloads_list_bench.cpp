// The two synchronous calls the page makes on the window thread: vexDownloads, which the page
// polls every 500 ms while the downloads panel is open, over a history of ENTRIES finished
// downloads (default 10,000; files present, a cover each, TITLES distinct covers of COVER_KIB
// bytes shared by the episodes of a title), and vexInit. vexDownloads is timed as the window
// answers it (the kept answer, handed over as the page's string literal): a poll where nothing
// changed, one after a single entry was pinned or unpinned, and one while three downloads move;
// also the answer built afresh (the first poll of a run) and the re-check of every file's
// presence that runs on a task. Lines starting "ROW|" feed scripts/bench.
//
//   downloads_list_bench [ENTRIES [TITLES [COVER_KIB [RUNS]]]]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bridge/answers.h"
#include "bridge/bridge.h"
#include "bridge/downloads_answer_cache.h"
#include "core/app/app_context.h"
#include "core/base/files.h"
#include "core/downloads/download_list.h"
#include "core/store/settings.h"
#include "platform/linux/drives.h"

namespace {

using namespace lumaro;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

template <class F>
double medianMilliseconds(int runs, F&& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long entries = argc > 1 ? std::atol(argv[1]) : 10000;
  const long titles = argc > 2 ? std::atol(argv[2]) : 1000;
  const long coverKiB = argc > 3 ? std::atol(argv[3]) : 24;
  const int runs = argc > 4 ? std::atoi(argv[4]) : 21;
  if (entries <= 0 || titles <= 0 || coverKiB < 0 || runs <= 0) {
    std::fprintf(stderr, "usage: downloads_list_bench [ENTRIES [TITLES [COVER_KIB [RUNS]]]]\n");
    return 2;
  }

  const fs::path home = fs::temp_directory_path() / "lumaro-downloads-list-bench";
  fs::remove_all(home);
  fs::create_directories(home / "films");
  fs::create_directories(home / ".lumaro_covers");
  app::AppOptions options;
  options.home = home;
  options.logSink = [](std::string_view) {};
  app::AppContext ctx(options);

  std::mt19937 random(7);
  std::string cover(static_cast<std::size_t>(coverKiB) * 1024, '\0');
  for (long t = 0; t < titles; ++t) {
    for (char& c : cover)
      c = static_cast<char>(random());
    std::ofstream(home / ".lumaro_covers" / ("title-" + std::to_string(t) + ".jpg"),
                  std::ios::binary)
        .write(cover.data(), static_cast<std::streamsize>(cover.size()));
  }
  ctx.store().with([&](store::StoreState& state) {
    for (long i = 0; i < entries; ++i) {
      const fs::path file = home / "films" / ("episode-" + std::to_string(i) + ".mkv");
      std::ofstream(file).put('x');
      store::HistoryItem item;
      char id[32];
      std::snprintf(id, sizeof id, "%08lx", static_cast<unsigned long>(i));
      item.ID = id;
      item.Title = "The Long Show S01E" + std::to_string(i);
      item.Filepath = file.string();
      char date[64];
      std::snprintf(date, sizeof date, "2026-%02ld-%02ld %02ld:%02ld:00", 1 + i % 12, 1 + i % 28,
                    i % 24, i % 60);
      item.Date = date;
      item.Cover =
          (home / ".lumaro_covers" / ("title-" + std::to_string(i % titles) + ".jpg")).string();
      item.Pinned = i % 50 == 0;
      item.PinnedAt = item.Pinned ? i : 0;
      state.history.append(std::move(item));
    }
  });

  std::size_t answerBytes = bridge::downloadsAnswer(ctx).size();
  volatile std::size_t sink = 0;
  // What the window thread does for one poll: the kept answer as the page's string literal,
  // handed over as the window hands it.
  bridge::DownloadsAnswerCache cache(std::chrono::hours(1));  // no re-check task while timing
  auto poll = [&] {
    sink = sink + bridge::encodeAnswer(bridge::Answer(cache.keptAnswer(ctx))).size();
  };
  double fresh = medianMilliseconds(std::max(3, runs / 4),
                                    [&] { sink = sink + bridge::downloadsAnswer(ctx).size(); });
  poll();
  double unchanged = medianMilliseconds(runs, poll);
  long flipped = 0;
  double oneRow = medianMilliseconds(runs, [&] {
    ctx.store().with([&](store::StoreState& state) {
      auto& entry = state.history.items[static_cast<std::size_t>(flipped++ * 7919 % entries)];
      entry.Pinned = !entry.Pinned;
      entry.PinnedAt = entry.Pinned ? 1000000 + flipped : 0;
    });
    poll();
  });
  for (int d = 0; d < 3; ++d) {
    ctx.downloads().with([&](auto& items) {
      auto& item = items["active0" + std::to_string(d)];
      item.ID = "active0" + std::to_string(d);
      item.Title = "Running " + std::to_string(d);
      item.Status = "downloading";
      item.Cover = (home / ".lumaro_covers" / "title-1.jpg").string();
    });
  }
  double progress = 0;
  double moving = medianMilliseconds(runs, [&] {
    progress += 0.5;
    ctx.downloads().with([&](auto& items) {
      for (auto& [id, item] : items)
        item.Progress = progress;
    });
    poll();
  });
  ctx.downloads().with([](auto& items) { items.clear(); });
  std::vector<std::string> paths;
  ctx.store().with([&](const store::StoreState& state) {
    for (const auto& entry : state.history.items)
      paths.push_back(entry.Filepath);
  });
  double recheck = medianMilliseconds(std::max(3, runs / 4), [&] {
    for (const auto& path : paths)
      sink = sink + (base::isExistingFile(path) ? 1 : 0);
  });
  double list = medianMilliseconds(
      runs, [&] { sink = sink + downloads::downloadsList(ctx.downloadServices()).size(); });
  double init = medianMilliseconds(runs, [&] {
    sink = sink + bridge::initAnswer(ctx, platform::userDrives(ctx.home())).size();
  });
  fs::remove_all(home);

  std::printf("history: %ld entries with files, %ld distinct covers of %ld KiB; answer %.1f MiB\n",
              entries, titles, coverKiB, static_cast<double>(answerBytes) / 1048576.0);
  std::printf("medians of %d calls:\n", runs);
  std::printf("  vexDownloads, unchanged poll:        %8.2f ms\n", unchanged);
  std::printf("  vexDownloads, one entry changed:     %8.2f ms\n", oneRow);
  std::printf("  vexDownloads, 3 downloads moving:    %8.2f ms\n", moving);
  std::printf("  vexDownloads, built afresh:          %8.2f ms\n", fresh);
  std::printf("    the core's list alone (with file checks): %8.2f ms\n", list);
  std::printf("  presence re-check (on a task):       %8.2f ms\n", recheck);
  std::printf("  vexInit:                             %8.3f ms\n", init);
  std::printf("ROW|vexDownloads, %ld entries, unchanged|%.2f ms|5 ms (budget)|%.2f|under 5 ms\n",
              entries, unchanged, unchanged / 5.0);
  std::printf(
      "ROW|vexDownloads, %ld entries, one changed|%.2f ms|20 ms (budget)|%.2f|under 20 ms\n",
      entries, oneRow, oneRow / 20.0);
  std::printf(
      "ROW|vexDownloads, %ld entries, 3 moving|%.2f ms|20 ms (budget)|%.2f|(while downloading)\n",
      entries, moving, moving / 20.0);
  std::printf("ROW|vexDownloads, %ld entries, first poll|%.2f ms|-|-|(once per run)\n", entries,
              fresh);
  std::printf("ROW|file presence re-check, %ld files|%.2f ms|-|-|(on a task)\n", entries, recheck);
  std::printf("ROW|vexInit|%.3f ms|5 ms (budget)|%.3f|quick\n", init, init / 5.0);
  return 0;
}
