// The two synchronous calls the page makes on the window thread: vexDownloads, which the page
// polls every 500 ms while the downloads panel is open, over a history of ENTRIES finished
// downloads (default 10,000; files present, a cover each, TITLES distinct covers of COVER_KIB
// bytes shared by the episodes of a title), and vexInit. Prints the medians and how the
// vexDownloads time splits between building the list and writing its JSON; lines starting
// "ROW|" feed scripts/bench.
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
#include "core/app/app_context.h"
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

  std::size_t answerBytes = bridge::downloadsAnswer(ctx).size();  // warms the cover cache
  volatile std::size_t sink = 0;
  double list = medianMilliseconds(
      runs, [&] { sink = sink + downloads::downloadsList(ctx.downloadServices()).size(); });
  double answer =
      medianMilliseconds(runs, [&] { sink = sink + bridge::downloadsAnswer(ctx).size(); });
  double init = medianMilliseconds(
      runs, [&] { sink = sink + bridge::initAnswer(ctx, platform::userDrives(ctx.home())).size(); });
  // The same history without covers: what the list costs apart from the data URIs.
  ctx.store().with([](store::StoreState& state) {
    for (auto& item : state.history.items)
      item.Cover.clear();
  });
  double bare =
      medianMilliseconds(runs, [&] { sink = sink + bridge::downloadsAnswer(ctx).size(); });
  fs::remove_all(home);

  std::printf("history: %ld entries with files, %ld distinct covers of %ld KiB; answer %.1f MiB\n",
              entries, titles, coverKiB, static_cast<double>(answerBytes) / 1048576.0);
  std::printf("medians of %d calls (cover cache warm):\n", runs);
  std::printf("  vexDownloads:            %8.2f ms\n", answer);
  std::printf("    of which the list:     %8.2f ms\n", list);
  std::printf("    of which the JSON:     %8.2f ms\n", answer - list);
  std::printf("  vexDownloads, no covers: %8.2f ms\n", bare);
  std::printf("  vexInit:                 %8.3f ms\n", init);
  std::printf("ROW|vexDownloads, %ld entries with covers|%.2f ms|5 ms (budget)|%.2f|under 5 ms\n",
              entries, answer, answer / 5.0);
  std::printf("ROW|vexDownloads, %ld entries, no covers|%.2f ms|5 ms (budget)|%.2f|under 5 ms\n",
              entries, bare, bare / 5.0);
  std::printf("ROW|vexInit|%.3f ms|5 ms (budget)|%.3f|quick\n", init, init / 5.0);
  return 0;
}
