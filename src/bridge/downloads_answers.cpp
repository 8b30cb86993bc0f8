#include "bridge/answers.h"
#include "core/downloads/actions.h"
#include "core/downloads/download_list.h"

namespace lumaro::bridge {

namespace {

Json downloadItemJSON(const downloads::DownloadItem& item) {
  Json out = Json::object();
  out["id"] = item.ID;
  out["title"] = item.Title;
  out["url"] = item.URL;
  out["path"] = item.Path;
  out["status"] = item.Status;
  out["progress"] = item.Progress;
  out["infoStr"] = item.InfoStr;
  out["downloaded_bytes"] = item.Downloaded;
  out["total_size"] = item.TotalSize;
  out["is_active"] = item.IsActive;
  if (!item.Filepath.empty()) out["filepath"] = item.Filepath;
  if (!item.Cover.empty()) out["cover"] = item.Cover;
  out["pinned"] = item.Pinned;
  if (!item.Date.empty()) out["date"] = item.Date;
  return out;
}

}  // namespace

std::string downloadsAnswer(app::AppContext& app) {
  Json array = Json::array();
  for (const downloads::DownloadItem& item : downloads::downloadsList(app.downloadServices()))
    array.push_back(downloadItemJSON(item));
  return toJSON(array);
}

std::string downloadActionAnswer(app::AppContext& app, std::string_view action,
                                 const std::string& id, const std::string& extra,
                                 const std::function<void(const std::string&)>& openPath,
                                 const std::function<void(std::string)>& notify) {
  downloads::Services& ctx = app.downloadServices();
  if (action == "start") {
    downloads::startDownload(ctx, id, extra, [notify](const std::string& title) {
      if (notify) notify(toJSON(Json{{"kind", "already_downloaded"}, {"title", title}}));
    });
  } else if (action == "cancel") {
    downloads::cancelDownload(ctx, id);
  } else if (action == "retry") {
    downloads::retryDownload(ctx, id);
  } else if (action == "delete") {
    downloads::deleteDownload(ctx, id);
  } else if (action == "pin") {
    downloads::pinDownload(ctx, id, true);
  } else if (action == "unpin") {
    downloads::pinDownload(ctx, id, false);
  } else if (action == "open") {
    downloads::openFile(ctx, id, openPath);
  }
  return toJSON(Json{{"status", "ok"}});
}

}  // namespace lumaro::bridge
