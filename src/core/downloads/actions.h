#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/downloads/services.h"

namespace lumaro::downloads {

// Opens a file with the program the system associates with it.
using OpenPath = std::function<void(const std::string& path)>;

// Starts a task that finds the link (a direct link in `extra`, or the link of the button
// captioned `extra`, such as "1080p (Subtitle)", in the title's detail), names the file, files
// it under drive/Lumaro/<genre>/Movies or Series and runs the transfer.
// What the user is told of a start after its call was answered.
struct StartNotices {
  // The title of a start refused because a finished download owns its file.
  std::function<void(const std::string& itemTitle)> alreadyDownloaded;
  // A start that could not begin (the title's page did not load, no link for the choice,
  // another download writes the file): what was asked for and why.
  std::function<void(const std::string& what, const Error& why)> failed;
};

// Whether `extra` is what a start can use: an http or https link, or a download button's
// caption, a quality and its kind in brackets ("1080p (Subtitle)").
Result<void> checkStartChoice(std::string_view extra);

// A start never overwrites a file that a finished download owns: it starts nothing, logs
// "Download already finished: <title>" and tells `alreadyDownloaded`; deleting that entry first
// makes room for a fresh download. A partial file that no entry owns is resumed. A start whose
// file a failed download holds resumes that download; one a running download writes is refused
// (file_in_use), so only one transfer ever writes a file.
void startDownload(Services& ctx, const std::string& titleId, const std::string& extra,
                   StartNotices notices = {});
// Cancels a running download; not_found for an id no running download has.
Result<void> cancelDownload(Services& ctx, const std::string& id);
// Restarts a failed download, resuming at the size of its partial file. Refused for an unknown
// id (not_found), a download that is not failed (invalid_argument), and while another download
// writes the same file (file_in_use).
Result<void> retryDownload(Services& ctx, const std::string& id);
// Cancels a running download, or removes a failed or finished one together with its file (on
// the disk worker); a file that another download or history entry also names is kept.
Result<void> deleteDownload(Services& ctx, const std::string& id);
// Pins or unpins a finished download; not_found for an id the history does not hold.
Result<void> pinDownload(Services& ctx, const std::string& id, bool on);
Result<void> openFile(Services& ctx, const std::string& id, const OpenPath& openPath);

}  // namespace lumaro::downloads
