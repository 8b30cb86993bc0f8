/*
 * Reads, writes and dates the download history kept as JSON in the home folder. loadHistory builds
 * a fresh list without the store lock, drops entries whose files are gone, then swaps the list
 * into the shared store state in one step. saveHistory renders the text while holding the store
 * lock and writes it after.
 */
#include "core/downloads/history.h"

#include <ctime>
#include <system_error>

#include "core/app/app_context.h"
#include "core/store/store_file.h"

namespace lumaro::downloads {

std::filesystem::path historyPath(const app::AppContext& ctx) {
  return ctx.homeFile(".lumaro_downloads_history.json");
}

namespace {

bool isExistingFile(const std::string& path) {
  // An empty path counts as missing, so an entry without a file is dropped. The error_code form
  // turns a failing check, such as a denied folder, into false instead of an exception.
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

void loadHistory(app::AppContext& ctx) {
  HistoryList list;
  // The file is read before the lock is taken: nobody else uses the list during start-up, and
  // no lock is ever held across disk input.
  if (auto file = store::readStoreJSON(historyPath(ctx))) {
    std::vector<HistoryItem> read = historyItemsFromJSON(*file);
    // Set from what the file held, before filtering, so a history whose every file was deleted
    // still counts as once filled.
    list.everFilled = !read.empty();
    for (HistoryItem& item : read) {
      if (isExistingFile(item.Filepath)) list.items.push_back(std::move(item));
    }
  }
  ctx.store().with([&](app::StoreState& state) { state.history = std::move(list); });
}

void saveHistory(app::AppContext& ctx) {
  std::string text =
      ctx.store().with([](const app::StoreState& state) { return historyFileText(state.history); });
  (void)store::writeFileAtomic(historyPath(ctx), text);
}

std::string historyDate(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime_r fills the caller's struct rather than shared static storage, so concurrent calls
  // do not clash.
  localtime_r(&seconds, &local);
  // The date takes 19 characters plus the NUL for four-digit years, well within 32.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace lumaro::downloads
