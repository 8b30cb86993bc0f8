/*
 * Defines the table of every named call the page can make, giving each its name, kind, parameter
 * types, parameter names and handler. The table is a function-local static, built once on first
 * use and returned as a span, so the spans and spec pointers handed out stay valid. Synchronous
 * handlers answer at once. Asynchronous ones take a request id as their first argument and answer
 * "ok" through deliverLater while their work runs on a task. The push call sends extraction
 * snapshots to the page as they arrive. Handlers read arguments by position, which matches the
 * params list because the bridge decodes against it first.
 */
#include "bridge/answers.h"
#include "bridge/bridge.h"
#include "core/net/url.h"
#include "core/subtitles/live_extraction.h"
#include "core/subtitles/subtitle_import.h"
#include "core/update/update_check.h"

namespace lumaro::bridge {

namespace {

using enum CallKind;
using enum ParamType;

Answer ok() {
  return std::string("ok");
}

// The host's file-open dialog, for the core's callers that ask the user for a file.
subtitles::FileDialog hostFileDialog(platform::Host& host) {
  // The returned function captures the host by reference, so the host must outlive any dialog it
  // starts; each core filter is copied into the host's filter type by name and patterns.
  return [&host](const std::string& title, const std::vector<subtitles::DialogFilter>& filters) {
    std::vector<platform::FileFilter> hostFilters;
    for (const auto& filter : filters)
      hostFilters.push_back({filter.name, filter.patterns});
    return host.pickFile(title, hostFilters);
  };
}

}  // namespace

std::span<const CallSpec> callTable() {
  // The binding order of the window. Each module's calls are added here as they exist.
  static const std::vector<CallSpec> table = {
      {"vexInit",
       synchronous,
       {},
       {},
       [](CallEnv& env, const Args&) -> Answer { return initAnswer(env.app, env.host.drives()); }},
      {"vexSettings",
       synchronous,
       {text},
       {"settings_json"},
       [](CallEnv& env, const Args& a) -> Answer {
         return settingsAnswer(env.app, a.text(0), env.host.drives());
       }},
      {"vexDownloads",
       synchronous,
       {},
       {},
       [](CallEnv& env, const Args&) -> Answer {
         // Answers from the bridge's kept cache, so repeated polls reuse an unchanged answer
         // together with its literal.
         return env.downloadsAnswers.keptAnswer(env.app);
       }},
      {"vexDownloadAction",
       synchronous,
       {text, text, text},
       {"action", "id", "link_or_label"},
       [](CallEnv& env, const Args& a) -> Answer {
         // The two callbacks hold host and page by reference rather than env, so they stay usable
         // wherever downloadActionAnswer keeps them for as long as host and page live.
         platform::Host& host = env.host;
         PageChannel& page = env.page;
         return downloadActionAnswer(
             env.app, a.text(0), a.text(1), a.text(2),
             [&host](const std::string& path) { host.openExternal(path); },
             [&page](std::string notice) { page.notify(std::move(notice)); });
       }},
      {"vexFavAction",
       synchronous,
       {text, text, text},
       {"action", "id", "favorite_json"},
       [](CallEnv& env, const Args& a) -> Answer {
         return favoritesAnswer(env.app, a.text(0), a.text(1), a.text(2));
       }},
      {"vexWinDrag",
       synchronous,
       {},
       {},
       [](CallEnv& env, const Args&) {
         env.host.beginDrag();
         return ok();
       }},
      {"vexWinMinimize",
       synchronous,
       {},
       {},
       [](CallEnv& env, const Args&) {
         env.host.minimize();
         return ok();
       }},
      {"vexWinMaximize",
       synchronous,
       {},
       {},
       [](CallEnv& env, const Args&) -> Answer {
         // The boolean from toggleMaximize is reported to the page as "maximized" for true and
         // "restored" for false.
         return std::string(env.host.toggleMaximize() ? "maximized" : "restored");
       }},
      {"vexWinIsMaximized",
       synchronous,
       {},
       {},
       [](CallEnv& env, const Args&) -> Answer { return env.host.isMaximized(); }},
      {"vexWinClose",
       synchronous,
       {},
       {},
       [](CallEnv& env, const Args&) {
         env.host.close();
         return ok();
       }},
      {"vexFullscreen",
       synchronous,
       {boolean},
       {"on"},
       [](CallEnv& env, const Args& a) {
         // Switching happens after the answer, on the UI thread, so the page is not blocked.
         platform::Host& host = env.host;
         // The flag is copied into the lambda because Args does not outlive the call, while the
         // host is captured by reference.
         host.dispatch([&host, on = a.boolean(0)] { host.setFullscreen(on); });
         return ok();
       }},
      {"vexOpenURL",
       synchronous,
       {text},
       {"url"},
       [](CallEnv& env, const Args& a) {
         // Only a web address is handed to the system; anything else is only logged, without the
         // refused text, and the page still receives "ok".
         if (net::isWebAddress(a.text(0))) {
           env.host.openExternal(a.text(0));
         } else {
           env.app.logMsg("Open refused: not a web address");
         }
         return ok();
       }},
      {"vexBrowse",
       asynchronous,
       {text, integer, text},
       {"request_id", "page", "genre"},
       [](CallEnv& env, const Args& a) {
         app::AppContext& app = env.app;
         // Argument 0 is the request id the result is delivered under; page and genre are copied
         // into the work so it does not depend on Args after the call returns, and the task is
         // spawned under the "catalog" kind.
         return deliverLater(
             env, a.text(0),
             [&app, page = a.integer(1), genre = a.text(2)](std::stop_token stop) {
               return browseAnswer(app, page, genre, stop);
             },
             "catalog");
       }},
      {"vexSearch",
       asynchronous,
       {text, text, text},
       {"request_id", "query", "genre"},
       [](CallEnv& env, const Args& a) {
         app::AppContext& app = env.app;
         return deliverLater(
             env, a.text(0),
             [&app, query = a.text(1), genre = a.text(2)](std::stop_token stop) {
               return searchAnswer(app, query, genre, stop);
             },
             "catalog");
       }},
      {"vexDetail",
       asynchronous,
       {text, text},
       {"request_id", "title_id"},
       [](CallEnv& env, const Args& a) {
         app::AppContext& app = env.app;
         return deliverLater(
             env, a.text(0),
             [&app, id = a.text(1)](std::stop_token stop) { return detailAnswer(app, id, stop); },
             "catalog");
       }},
      {"vexCheckUpdate",
       asynchronous,
       {text},
       {"request_id"},
       [](CallEnv& env, const Args& a) {
         app::AppContext& app = env.app;
         return deliverLater(
             env, a.text(0),
             [&app](std::stop_token stop) {
               // The update check runs under its own deadline and the task's stop token, and its
               // result is turned into JSON for delivery.
               return updateInfoJSON(
                   update::checkForUpdate(app.updateServices(), update::kCheckDeadline, stop));
             },
             "update");
       }},
      {"vexPickSubtitle",
       asynchronous,
       {text},
       {"request_id"},
       [](CallEnv& env, const Args& a) {
         // The dialog waits on the task, never on the UI thread that shows it.
         return deliverLater(
             env, a.text(0),
             [dialog = hostFileDialog(env.host)](std::stop_token) {
               // The work ignores its stop token; picking and importing run one after the other on
               // the task, and the import outcome is turned into JSON.
               return subtitleImportJSON(
                   subtitles::importSubtitleFile(subtitles::pickSubtitleFile(dialog)));
             },
             "subtitle");
       }},
      {"vexExtractSubs",
       push,
       {text, text},
       {"stream_url", "referer"},
       [](CallEnv& env, const Args& a) {
         PageChannel& page = env.page;
         // Each snapshot the extraction reports is pushed to the page as JSON with no request id,
         // while the call itself answers "ok" at once; the callback holds page by reference, so
         // page must outlive the extraction.
         subtitles::startSubsExtraction(env.app.subtitleServices(), a.text(0), a.text(1),
                                        [&page](subtitles::ExtractionSnapshot snapshot) {
                                          page.push(extractionSnapshotJSON(snapshot));
                                        });
         return ok();
       }},
      {"vexStopExtractSubs",
       synchronous,
       {},
       {},
       [](CallEnv& env, const Args&) {
         // Stops extraction through the same subtitle services it was started on.
         subtitles::stopSubsExtraction(env.app.subtitleServices());
         return ok();
       }},
  };
  return table;
}

}  // namespace lumaro::bridge
