// Test helper for the download kill test: one life of the program around one download. It
// loads the stores as the program does at start-up, then retries the interrupted download it
// finds there, or starts the link when there is neither an interrupted nor a finished one, and
// waits for the transfer to end. Writes one byte to standard output once the stores are
// loaded. Exits 0 when the history holds the finished download, 3 when it ended failed.
//
//   lumaro_download_runner HOME URL [segments]
//
// "segments": the file (a few MiB) is fetched in segments over four connections, with ranges
// small enough to be cut, as a film of a GiB would be.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_context.h"
#include "core/downloads/actions.h"

using namespace lumaro;

int main(int argc, char** argv) {
  const bool segmented = argc == 4 && std::string_view(argv[3]) == "segments";
  if (argc != 3 && !segmented) {
    std::fprintf(stderr, "usage: lumaro_download_runner HOME URL [segments]\n");
    return 2;
  }
  app::AppOptions options;
  options.home = argv[1];
  options.logSink = [](std::string_view) {};
  app::AppContext ctx(std::move(options));
  ctx.loadStores();
  if (segmented) {
    ctx.downloadEngine().segmentedFromBytes = 1 << 20;
    ctx.downloadEngine().minSplitBytes = 256 << 10;
  }
  ctx.store().with(
      [&](store::StoreState& s) { s.config.downloadDrive = (ctx.home() / "drive").string(); });
  auto finished = [&] {
    return ctx.store().with([](const store::StoreState& s) { return !s.history.items.empty(); });
  };

  std::vector<std::string> interrupted =
      ctx.downloads().with([](const std::map<std::string, downloads::DownloadItem>& items) {
        std::vector<std::string> ids;
        for (const auto& [id, item] : items)
          if (item.Status == downloads::kStatusFailed) ids.push_back(id);
        return ids;
      });
  if (::write(STDOUT_FILENO, "r", 1) != 1) return 1;
  if (interrupted.size() > 1) return 4;  // one download only ever exists
  if (interrupted.size() == 1) {
    downloads::retryDownload(ctx.downloadServices(), interrupted[0]);
  } else if (!finished()) {
    // A direct link of a title that is not cached: no detail is read, the link is downloaded.
    downloads::startDownload(ctx.downloadServices(), "series__kill", argv[2]);
  }
  ctx.tasks().waitIdle("download");
  return finished() ? 0 : 3;
}
