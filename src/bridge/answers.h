#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_context.h"
#include "core/catalog/dispatch.h"
#include "core/json/json.h"
#include "core/subtitles/mkv_extractor.h"
#include "core/subtitles/subtitle_import.h"
#include "core/update/update_check.h"

// The page's answers: each turns what the core returns into the JSON text the page reads.
namespace lumaro::bridge {

// A refused call's answer: {"error": the detail, "code": the stable code, "reason": the message
// in the page's language}. The page's older readers look only at "error".
std::string errorAnswer(app::AppContext& app, const Error& error);
Json errorFields(app::AppContext& app, const Error& error);
// The page's language as the settings hold it ("en" or "fa").
std::string pageLanguage(app::AppContext& app);

// vexInit: the settings, the version and the folders downloads may go to.
std::string initAnswer(app::AppContext& app, const std::vector<std::string>& drives);
// vexSettings: applies the changed settings in `request` and queues the file's save;
// {"status":"ok"}, or an error answer (nothing changed) when the request is not an object of
// known keys and values: a theme of the page's, "en" or "fa", one of `drives`, a whole count.
// A save that fails later is told to the page as a "save_failed" notice.
std::string settingsAnswer(app::AppContext& app, std::string_view request,
                           const std::vector<std::string>& drives);

// vexFavAction: "add", "list", "check" and "remove".
std::string favoritesAnswer(app::AppContext& app, std::string_view action, std::string_view id,
                            std::string_view payload);

// vexDownloads: the list the downloads drawer shows, covers as addresses (cover_addresses.h),
// built afresh; the window's polls go through a DownloadsAnswerCache instead.
std::string downloadsAnswer(app::AppContext& app);
// vexDownloadAction: runs the action and answers {"status":"ok"}, or an error answer for an
// unknown action, an unknown id, a start whose choice is neither a web link nor a quality with
// its kind, or a retry another download's file blocks. `openPath` opens a finished file with
// the user's default application; `notify` tells the page {"kind":"already_downloaded",
// "title":...} when a start finds its file already downloaded, and {"kind":"start_failed",
// "title", "error", "code", "reason"} when a start could not begin.
std::string downloadActionAnswer(app::AppContext& app, std::string_view action,
                                 const std::string& id, const std::string& extra,
                                 const std::function<void(const std::string&)>& openPath,
                                 const std::function<void(std::string)>& notify = {});

// The catalogue's records as the page reads them: keys in the page's order, lists always arrays.
std::string catalogJSON(const catalog::Movie& movie);
std::string catalogJSON(const catalog::BrowseResult& result);
std::string catalogJSON(const catalog::Detail& detail);

// vexBrowse and vexSearch: one page of the current mode's catalogue.
std::string browseAnswer(app::AppContext& app, long long page, const std::string& genre,
                         std::stop_token stop);
std::string searchAnswer(app::AppContext& app, const std::string& query, const std::string& genre,
                         std::stop_token stop);
// vexDetail: the cached record, or a fresh read that is then cached (and lends its cover to
// finished downloads that have none); "{}" for an empty identifier or a failed read (logged as
// "Detail error: ...").
std::string detailAnswer(app::AppContext& app, const std::string& id, std::stop_token stop,
                         const catalog::SiteReaders& readers = catalog::defaultReaders());

// vexPickSubtitle: {"dataUri", "error" when there is one, "name"}.
std::string subtitleImportJSON(const subtitles::SubtitleImport& imported);
// A vexExtractSubs push: {"done", "tracks": [...], "vtt": {"<num>": "data:text/vtt;..."}}.
std::string extractionSnapshotJSON(const subtitles::ExtractionSnapshot& snapshot);

// vexCheckUpdate: {"updateNeeded", "currentVersion", "latestVersion", "url", "error" on failure}.
std::string updateInfoJSON(const update::UpdateInfo& info);

}  // namespace lumaro::bridge
