#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/downloads/services.h"

namespace lumaro::downloads {

// Opens a file with the program the system associates with it.
using OpenPath = std::function<void(const std::string& path)>;

// Starts a task that finds the link (a direct link in `extra`, or the link of the button
// captioned `extra`, such as "1080p (Subtitle)", in the title's detail), names the file, files
// it under drive/Lumaro/<genre>/Movies or Series and runs the transfer.
// Told the title of a start that was refused because a finished download owns its file.
using AlreadyDownloaded = std::function<void(const std::string& itemTitle)>;

// A start never overwrites a file that a finished download owns: it starts nothing, logs
// "Download already finished: <title>" and tells `alreadyDownloaded`; deleting that entry first
// makes room for a fresh download. A partial file that no entry owns is resumed.
void startDownload(Services& ctx, const std::string& titleId, const std::string& extra,
                   AlreadyDownloaded alreadyDownloaded = {});
void cancelDownload(Services& ctx, const std::string& id);
// Restarts a failed download, resuming at the size of its partial file.
void retryDownload(Services& ctx, const std::string& id);
// Cancels a running download, or removes a failed or finished one together with its file; a file
// that another download or history entry also names is kept.
void deleteDownload(Services& ctx, const std::string& id);
void pinDownload(Services& ctx, const std::string& id, bool on);
void openFile(Services& ctx, const std::string& id, const OpenPath& openPath);

}  // namespace lumaro::downloads
