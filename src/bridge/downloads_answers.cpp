/*
 * Builds the downloads drawer's answer and carries out the page's download actions. keptAnswer
 * takes the cache lock and lets refresh re-read the active downloads and compare the stored
 * history with the one the rows came from. History rows are rebuilt only when the history or the
 * presence generation changed. The joined text and its literal stay in kept_ until some part
 * changes, so an unchanged poll returns the same shared object. A background task refreshes the
 * presence table at most once per recheck interval and bumps its generation when a file appeared
 * or vanished, which the next poll then sees. downloadActionAnswer maps an action name to a
 * downloads call and answers {"status":"ok"} or an error answer.
 */
#include "bridge/answers.h"
#include "bridge/cover_addresses.h"
#include "bridge/downloads_answer_cache.h"
#include "bridge/script_literal.h"
#include "core/base/files.h"
#include "core/downloads/actions.h"
#include "core/downloads/download_list.h"

namespace lumaro::bridge {

namespace {

std::string downloadItemJSON(const downloads::DownloadItem& item, const store::HomeFiles& files,
                             std::string_view language) {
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
  // Optional keys are left out rather than written empty: filepath, cover (when coverAddress gives
  // none) and date.
  if (!item.Filepath.empty()) out["filepath"] = item.Filepath;
  if (std::string cover = coverAddress(files, item.Cover); !cover.empty()) out["cover"] = cover;
  out["pinned"] = item.Pinned;
  if (!item.Date.empty()) out["date"] = item.Date;
  // The error and reason keys appear only on a failed item that carries a failure; the reason is
  // worded in the given language, which history rows pass as empty.
  if (item.Status == downloads::kStatusFailed && item.failure) {
    out["error"] = errorCodeName(item.failure->code);
    out["reason"] = errorReason(*item.failure, language);
  }
  return toJSON(out);
}

}  // namespace

void DownloadsAnswerCache::Rows::append(std::string_view rowText, std::string_view rowLiteral) {
  // The comma goes before every row but the first, in both forms, so text and literal stay in
  // step.
  if (!text.empty()) {
    text += ',';
    literal += ',';
  }
  text += rowText;
  literal += rowLiteral;
}

DownloadsAnswerCache::DownloadsAnswerCache(std::chrono::milliseconds presenceRecheck)
    : presenceRecheck_(presenceRecheck) {}

std::string DownloadsAnswerCache::answer(app::AppContext& app) {
  return keptAnswer(app)->text;
}

std::shared_ptr<const TextWithLiteral> DownloadsAnswerCache::keptAnswer(app::AppContext& app) {
  std::lock_guard lock(mutex_);
  refresh(app);
  if (!kept_) {
    // join builds, for example, [a1,a2,h1] from active "a1,a2" and history "h1"; the separating
    // comma is added only when both parts are non-empty, so no rows at all give [].
    auto join = [](std::string_view open, const std::string& active, const std::string& history,
                   std::string_view close) {
      std::string joined;
      joined.reserve(open.size() + active.size() + 1 + history.size() + close.size());
      joined += open;
      joined += active;
      if (!active.empty() && !history.empty()) joined += ',';
      joined += history;
      joined += close;
      return joined;
    };
    kept_ = std::make_shared<const TextWithLiteral>(
        TextWithLiteral{join("[", activeRows_.text, historyRows_.text, "]"),
                        join("\"[", activeRows_.literal, historyRows_.literal, "]\"")});
  }
  return kept_;
}

void DownloadsAnswerCache::refresh(app::AppContext& app) {
  // The downloads lock and the store lock are never held together: the active items first.
  Rows active;
  const std::string language = pageLanguage(app);
  // Active rows are written afresh on every poll, outside the store lock, and are compared as text
  // below.
  for (const downloads::DownloadItem& item : downloads::activeDownloads(app.downloads())) {
    std::string text = downloadItemJSON(item, app.files(), language);
    std::string literal;
    appendJsonStringBody(literal, text);
    active.append(text, literal);
  }

  bool historyChanged = app.store().with([&](const store::StoreState& state) {
    // Before the first build the history is always taken; after that it is copied only when the
    // list differs from the one the rows came from.
    if (built_ && state.history.items == history_) return false;
    history_ = state.history.items;
    return true;
  });
  std::uint64_t generation = 0;
  {
    // Only the generation is read under the presence lock, which is released before any rebuild.
    std::lock_guard presenceLock(presence_->mutex);
    generation = presence_->generation;
  }
  const bool rebuild = historyChanged || generation != presenceSeen_;
  if (rebuild) rebuildHistory(app.files());
  // kept_ is dropped when the history rows were rebuilt, on the first build, or when the active
  // text differs, so the next keptAnswer joins a fresh answer.
  if (rebuild || !built_ || active.text != activeRows_.text) {
    activeRows_ = std::move(active);
    kept_.reset();
  }
  built_ = true;
  // Called on every poll; it returns at once unless the interval has passed and no check is
  // running.
  scheduleRecheck(app.tasks());
}

void DownloadsAnswerCache::rebuildHistory(const store::HomeFiles& files) {
  std::vector<std::size_t> order;
  {
    std::lock_guard presenceLock(presence_->mutex);
    presenceSeen_ = presence_->generation;
    // On the first build the checks done below count as a check, so the task waits a full interval
    // before its first run.
    if (!built_) presence_->lastCheck = std::chrono::steady_clock::now();
    // Files not seen before (a new entry, the first answer) are looked at here, once; the
    // recheck task keeps the rest up to date.
    order = downloads::historyOrder(history_, [&](const store::HistoryItem& entry) {
      // try_emplace leaves a known path untouched, so its stored value is used even if the file
      // has changed since, until the task replaces the table.
      auto [it, added] = presence_->exists.try_emplace(entry.Filepath, false);
      if (added) it->second = base::isExistingFile(entry.Filepath);
      return it->second;
    });
  }
  // Rows are kept in place and written anew only when their entry changed.
  ++pass_;
  historyRows_.text.clear();  // the buffers are kept: a long list is joined again in place
  historyRows_.literal.clear();
  for (std::size_t i : order) {
    const store::HistoryItem& entry = history_[i];
    // Rows are found by entry ID, and a row is rewritten only when its stored entry differs; its
    // pass marks it as listed in this rebuild.
    auto [it, added] = rows_.try_emplace(entry.ID);
    Row& row = it->second;
    if (added || row.entry != entry) {
      row.entry = entry;
      row.text = downloadItemJSON(downloads::historyDownloadItem(entry), files, {});
      row.literal.clear();
      appendJsonStringBody(row.literal, row.text);
    }
    row.pass = pass_;
    historyRows_.append(row.text, row.literal);
  }
  // Rows whose pass was not set in this rebuild belong to entries no longer listed and are
  // dropped.
  std::erase_if(rows_, [&](const auto& idAndRow) { return idAndRow.second.pass != pass_; });
}

void DownloadsAnswerCache::scheduleRecheck(base::TaskRunner& tasks) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard presenceLock(presence_->mutex);
    // No task is spawned while a check is running or within presenceRecheck_ (2000 ms by default)
    // of the last one; checking is set under the lock, so only one caller spawns.
    if (presence_->checking || now - presence_->lastCheck < presenceRecheck_) return;
    presence_->checking = true;
  }
  // The paths are copied from history_ under mutex_, which the caller holds, so the task never
  // touches the cache's own members.
  std::vector<std::string> paths;
  paths.reserve(history_.size());
  for (const store::HistoryItem& entry : history_)
    paths.push_back(entry.Filepath);
  tasks.spawn(
      [presence = presence_, paths = std::move(paths)](std::stop_token stop) {
        std::unordered_map<std::string, bool> exists;
        exists.reserve(paths.size());
        for (const std::string& path : paths) {
          // A stop ends the loop early; the partial table is then discarded below, while checking
          // is still cleared so a later poll can try again.
          if (stop.stop_requested()) break;
          exists.try_emplace(path, base::isExistingFile(path));
        }
        std::lock_guard presenceLock(presence->mutex);
        presence->checking = false;
        presence->lastCheck = std::chrono::steady_clock::now();
        if (stop.stop_requested()) return;
        bool changed = false;
        // Only paths in the new table are compared, so a path that left the history does not by
        // itself bump the generation, but a new path does.
        for (const auto& [path, present] : exists) {
          auto it = presence->exists.find(path);
          if (it == presence->exists.end() || it->second != present) changed = true;
        }
        // Paths no longer in the history are dropped with the old table.
        presence->exists = std::move(exists);
        if (changed) ++presence->generation;
      },
      "download files");
}

std::string downloadsAnswer(app::AppContext& app) {
  // A fresh cache builds every row anew and keeps nothing; because its first build stamps
  // lastCheck, scheduleRecheck spawns no task.
  DownloadsAnswerCache cache;
  return cache.answer(app);
}

std::string downloadActionAnswer(app::AppContext& app, std::string_view action,
                                 const std::string& id, const std::string& extra,
                                 const std::function<void(const std::string&)>& openPath,
                                 const std::function<void(std::string)>& notify) {
  downloads::Services& ctx = app.downloadServices();
  Result<void> done;
  // Only start checks its extra argument first, and a bad choice fails before anything starts; the
  // notices turn what startDownload reports into page notices.
  if (action == "start") {
    done = downloads::checkStartChoice(extra);
    if (done) {
      downloads::StartNotices notices;
      notices.alreadyDownloaded = [notify](const std::string& title) {
        // Without a notify callback, the notice is dropped.
        if (notify) notify(toJSON(Json{{"kind", "already_downloaded"}, {"title", title}}));
      };
      notices.failed = [notify, &app](const std::string& title, const Error& why) {
        if (!notify) return;
        Json notice = errorFields(app, why);
        notice["kind"] = "start_failed";
        notice["title"] = title;
        notify(toJSON(notice));
      };
      downloads::startDownload(ctx, id, extra, std::move(notices));
    }
  } else if (action == "cancel") {
    done = downloads::cancelDownload(ctx, id);
  } else if (action == "retry") {
    done = downloads::retryDownload(ctx, id);
  } else if (action == "delete") {
    done = downloads::deleteDownload(ctx, id);
  } else if (action == "pin") {
    done = downloads::pinDownload(ctx, id, true);
  } else if (action == "unpin") {
    done = downloads::pinDownload(ctx, id, false);
  } else if (action == "open") {
    done = downloads::openFile(ctx, id, openPath);
  } else {
    done = fail(ErrorCode::invalid_argument, "unknown download action");
  }
  // Any failure, including an unknown action, is answered through errorAnswer instead of the ok
  // status.
  if (!done) return errorAnswer(app, done.error());
  return toJSON(Json{{"status", "ok"}});
}

}  // namespace lumaro::bridge
