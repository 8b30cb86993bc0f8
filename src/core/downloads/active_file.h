#pragma once

#include <string>
#include <vector>

#include "core/downloads/records.h"
#include "core/downloads/services.h"
#include "core/json/json.h"

namespace lumaro::downloads {

// The running and failed downloads are kept in a file of their own beside the history, so a
// download survives closing the program and a crash: on the next start each comes back as a
// failed row whose retry resumes from its partial file.

// One entry of the file: what a resume needs (the link, the target, the referring page, the
// validator the server gave) and what the row shows. Keys in declaration order.
Json activeEntryJSON(const DownloadItem& item);

// The bytes of the file: an array of entries, indented by two spaces, [] when there are none.
std::string activeFileText(const std::vector<DownloadItem>& items);

// The downloads a parsed file holds, decoded leniently: a field of the wrong type stays empty,
// and an entry is dropped when its id is not eight lower-case hexadecimal digits or repeats, its
// link is not http or https, or its path is not one a download is written to
// (drive/Lumaro/<genre>/Movies or Series/<name>.<video extension>). Anything but an array
// gives none. Every download comes back "failed", with nothing in its cancel field.
std::vector<DownloadItem> interruptedDownloadsFromJSON(const Json& file);

// Queues the file's new content from the active downloads (stamped under the downloads lock, so
// the newest state wins). Called on every change of a download's state and at a slow pace while
// bytes flow; a failed write keeps the downloads in memory.
store::SaveTicket saveActiveDownloads(Services& ctx);

// Puts the file's downloads into the active downloads as failed rows: the byte count is the
// partial file's size (0 when it is gone), and a download whose id the history holds (it
// finished just before the program ended) is left out. Called once at start-up, after the
// history is loaded; a missing or damaged file gives none.
void loadActiveDownloads(Services& ctx);

}  // namespace lumaro::downloads
