#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace lumaro::app {
class AppContext;
}

namespace lumaro::downloads {

// ".lumaro_downloads_history.json" in the home folder.
std::filesystem::path historyPath(const app::AppContext& ctx);

// Replaces the history list with the file's entries whose files still exist. A missing or
// damaged file gives an empty list; the file itself is not rewritten.
void loadHistory(app::AppContext& ctx);

// Writes the history list to its file. The snapshot is taken under the store lock and written
// after it is released; the file is replaced atomically so a crash never leaves half a list.
// A write error is ignored: the list lives on in memory.
void saveHistory(app::AppContext& ctx);

// Local time as "YYYY-MM-DD HH:MM:SS", the form of a history entry's date.
std::string historyDate(std::chrono::system_clock::time_point when);

}  // namespace lumaro::downloads
