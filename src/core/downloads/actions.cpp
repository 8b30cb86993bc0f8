#include "core/downloads/actions.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/base/files.h"
#include "core/base/text.h"
#include "core/catalog/dispatch.h"
#include "core/catalog/text.h"
#include "core/covers/covers.h"
#include "core/downloads/active_file.h"
#include "core/downloads/engine.h"
#include "core/downloads/link_resolution.h"
#include "core/downloads/naming.h"
#include "core/store/history.h"

namespace lumaro::downloads {

namespace {

// What a start needs to know before it can name the file.
struct DownloadSource {
  std::string title;
  std::string pageURL;
  std::string image;
  std::string quality;
  std::string link;
  std::string episodeLabel;  // the site's label of the episode a direct link belongs to
  bool dubbed = false;
  bool series = false;
};

DownloadSource fromDirectLink(Services& ctx, const std::string& titleId, const std::string& link) {
  DownloadSource source;
  source.title = "Download";
  if (auto cached = ctx.catalog.detailCache.get(titleId)) {
    source.title = cached->Title;
    source.pageURL = cached->PageURL;
    source.image = cached->Image;
    for (const catalog::Episode& episode : cached->EpisodeLinks) {
      if (episode.URL == link) {
        source.episodeLabel = episode.Label;
        break;
      }
    }
  }
  source.quality = catalog::qualityOf("", link);
  source.link = link;
  source.dubbed = true;
  source.series = true;
  return source;
}

// The link of a download button, found by its caption ("1080p (Subtitle)"): the group the
// kind names first, the other group when that lacks the quality.
Result<DownloadSource> fromLabel(Services& ctx, const std::string& titleId,
                                 const std::string& label, std::stop_token stop) {
  catalog::DetailCache::Entry detail = ctx.catalog.detailCache.get(titleId);
  if (!detail) {
    auto read = catalog::getDetail(ctx.catalog, titleId, stop);
    if (!read) {
      ctx.log.logMsg("Download error: could not load detail");
      Error why = read.error();
      if (why.code == ErrorCode::failed) why.code = ErrorCode::page_unreadable;
      return std::unexpected(why);
    }
    detail = std::make_shared<const catalog::Detail>(std::move(*read));
    ctx.catalog.detailCache.set(titleId, detail);
  }
  std::size_t split = label.find(" (");
  if (split == std::string::npos)
    return fail(ErrorCode::invalid_argument, "not a quality and kind");
  std::string quality = label.substr(0, split);
  std::string kind = label.substr(split + 2);
  if (kind.ends_with(")")) kind.pop_back();
  kind = base::asciiLower(kind);

  bool dubbedFirst = kind.find("dub") != std::string::npos ||
                     kind.find("\u062f\u0648\u0628\u0644\u0647") != std::string::npos;  // دوبله
  const char* groups[2] = {"dubbed", "subtitle"};
  if (!dubbedFirst) std::swap(groups[0], groups[1]);
  for (const char* group : groups) {
    auto links = detail->Downloads.find(group);
    if (links == detail->Downloads.end()) continue;
    auto link = links->second.find(quality);
    if (link == links->second.end()) continue;
    DownloadSource source;
    source.title = detail->Title;
    source.pageURL = detail->PageURL;
    source.image = detail->Image;
    source.quality = quality;
    source.link = link->second;
    source.dubbed = std::string_view(group) == "dubbed";
    source.series = detail->IsSeries;
    return source;
  }
  return fail(ErrorCode::link_not_found, "no link for " + label);
}

// What registering a start came to.
struct Registration {
  bool registered = false;
  std::string heldBy;  // the id of the download that holds the file, when one does
  bool heldByRunning = false;
};

// Registers the item unless another download (running or failed) holds its file. The check and
// the registration happen under one hold of the downloads lock, so two starts of the same file
// cannot both pass.
Registration registerItem(Services& ctx, DownloadItem& item) {
  return ctx.downloads.with([&](std::map<std::string, DownloadItem>& items) {
    for (const auto& [id, other] : items) {
      if (other.Path == item.Path) {
        return Registration{false, id, other.Status != kStatusFailed};
      }
    }
    do {
      item.ID = newDownloadId();
    } while (items.contains(item.ID));
    items.emplace(item.ID, item);
    return Registration{true, {}, false};
  });
}

// Whether a finished download's file is at `path`.
bool ownedByFinishedDownload(Services& ctx, const std::string& path) {
  bool listed = ctx.store.with([&](const store::StoreState& state) {
    return std::ranges::any_of(state.history.items, [&](const store::HistoryItem& entry) {
      return entry.Filepath == path;
    });
  });
  return listed && base::isExistingFile(path);
}

// Whether a download other than `id`, running, failed or finished, names the file at `path`.
bool namedByAnotherDownload(Services& ctx, const std::string& id, const std::string& path) {
  // The downloads lock and the store lock are taken one after the other, never together.
  bool active = ctx.downloads.with([&](const std::map<std::string, DownloadItem>& items) {
    return std::ranges::any_of(
        items, [&](const auto& entry) { return entry.first != id && entry.second.Path == path; });
  });
  if (active) return true;
  return ctx.store.with([&](const store::StoreState& state) {
    return std::ranges::any_of(state.history.items, [&](const store::HistoryItem& entry) {
      return entry.ID != id && entry.Filepath == path;
    });
  });
}

// The download folders below the drive are real folders: a link among them was not made here,
// and a download written through it could land anywhere.
Result<void> checkNoLinkBelow(const std::filesystem::path& drive,
                              const std::filesystem::path& folder) {
  std::filesystem::path at = drive;
  for (const auto& part : folder.lexically_relative(drive)) {
    at /= part;
    std::error_code ec;
    if (std::filesystem::is_symlink(at, ec)) {
      return fail(ErrorCode::permission_denied, "a link the program did not make: " + at.string());
    }
  }
  return {};
}

void runStart(Services& ctx, const std::string& titleId, const std::string& extra,
              const StartNotices& notices, std::stop_token shutdown) {
  Result<DownloadSource> source;
  if (extra.starts_with("http")) {
    source = fromDirectLink(ctx, titleId, extra);
  } else {
    source = fromLabel(ctx, titleId, extra, shutdown);
  }
  if (!source) {
    if (!shutdown.stop_requested() && notices.failed) notices.failed(extra, source.error());
    return;
  }

  std::string url = resolveDownloadLink(ctx, source->link, shutdown);
  std::string fileName =
      cleanFilename(source->title, url, source->quality, source->dubbed, source->episodeLabel);
  std::string itemTitle = itemTitleOf(fileName);

  std::string genre;
  if (auto cached = ctx.catalog.detailCache.get(titleId)) genre = cached->Genre;
  std::string folderName = genreFolder(genre, catalog::englishGenre(genre));
  std::string drive =
      ctx.store.with([](const store::StoreState& state) { return state.config.downloadDrive; });
  std::filesystem::path folder = downloadFolder(drive, folderName, source->series);
  // Looked at before the folders are made (none is made through a link) and after (none was
  // swapped for one meanwhile).
  Result<void> checked = checkNoLinkBelow(drive, folder);
  std::error_code ec;
  if (checked) std::filesystem::create_directories(folder, ec);  // failing shows when opening
  if (checked) checked = checkNoLinkBelow(drive, folder);
  if (!checked) {
    ctx.log.logMsg("Download refused: " + checked.error().message);
    if (notices.failed) notices.failed(itemTitle, checked.error());
    return;
  }

  std::stop_source cancel;
  DownloadItem item;
  item.Title = itemTitle;
  item.URL = url;
  item.Path = (folder / fileName).string();
  item.Status = kStatusDownloading;
  item.cancel = cancel;
  item.pageURL = source->pageURL;
  item.movieID = titleId;
  item.coverURL = source->image;
  if (ownedByFinishedDownload(ctx, item.Path)) {
    ctx.log.logMsg("Download already finished: " + itemTitle);
    if (notices.alreadyDownloaded) notices.alreadyDownloaded(itemTitle);
    return;
  }
  Registration registration = registerItem(ctx, item);
  if (!registration.registered) {
    // A failed download of the same file is resumed instead of a second writer being started,
    // from the link just found (the old one may have expired).
    if (!registration.heldByRunning) {
      ctx.downloads.with([&](std::map<std::string, DownloadItem>& items) {
        auto it = items.find(registration.heldBy);
        if (it == items.end() || it->second.Status != kStatusFailed) return;
        it->second.URL = item.URL;
        if (!item.pageURL.empty()) it->second.pageURL = item.pageURL;
      });
    }
    if (!registration.heldByRunning && retryDownload(ctx, registration.heldBy)) {
      ctx.log.logMsg("Download resumed: " + itemTitle);
      return;
    }
    ctx.log.logMsg("Download already running: " + itemTitle);
    if (notices.failed) {
      notices.failed(itemTitle,
                     Error{"another download writes " + item.Path, ErrorCode::file_in_use});
    }
    return;
  }
  saveActiveDownloads(ctx);
  ctx.log.logMsg("Downloading " + itemTitle);

  ctx.tasks.spawn(
      [&ctx, id = item.ID, titleId, image = source->image](std::stop_token) {
        std::string path = covers::saveCoverOffline(ctx.covers, titleId, image);
        if (path.empty()) return;
        bool stillActive = ctx.downloads.with([&](std::map<std::string, DownloadItem>& items) {
          auto it = items.find(id);
          if (it == items.end()) return false;
          it->second.Cover = path;
          return true;
        });
        if (stillActive) saveActiveDownloads(ctx);
      },
      "cover");

  // A file left by a download that was never finished is resumed where it ends; a server that
  // ignores the range sends the whole file, which then replaces it.
  std::error_code sizeError;
  auto partial = std::filesystem::file_size(item.Path, sizeError);
  std::int64_t offset = sizeError ? 0 : static_cast<std::int64_t>(partial);
  doDownload(ctx, cancel.get_token(), shutdown, std::move(item), offset);
}

}  // namespace

Result<void> checkStartChoice(std::string_view extra) {
  if (extra.starts_with("http://") || extra.starts_with("https://")) {
    return {};
  }
  if (extra.starts_with("http") || extra.find("://") != std::string_view::npos ||
      extra.starts_with("file:")) {
    return fail(ErrorCode::invalid_argument, "a download link must be http:// or https://");
  }
  // "1080p (Subtitle)": a quality, a space and its kind in brackets.
  const std::size_t split = extra.find(" (");
  if (split == 0 || split == std::string_view::npos || !extra.ends_with(")") ||
      extra.size() <= split + 3) {
    return fail(ErrorCode::invalid_argument,
                "not a link or a quality with its kind, such as \"1080p (Subtitle)\"");
  }
  return {};
}

void startDownload(Services& ctx, const std::string& titleId, const std::string& extra,
                   StartNotices notices) {
  // The whole start runs as a "download" task, so waiting for downloads also waits for a start
  // that is still reading its detail or resolving its link.
  ctx.tasks.spawn(
      [&ctx, titleId, extra, notices = std::move(notices)](std::stop_token shutdown) {
        runStart(ctx, titleId, extra, notices, shutdown);
      },
      "download");
}

Result<void> cancelDownload(Services& ctx, const std::string& id) {
  std::stop_source cancel =
      ctx.downloads.with([&](const std::map<std::string, DownloadItem>& items) -> std::stop_source {
        auto it = items.find(id);
        return it == items.end() ? std::stop_source(std::nostopstate) : it->second.cancel;
      });
  if (!cancel.stop_possible()) return fail(ErrorCode::not_found, "no running download " + id);
  cancel.request_stop();
  return {};
}

Result<void> retryDownload(Services& ctx, const std::string& id) {
  std::stop_source cancel;
  Result<DownloadItem> item =
      ctx.downloads.with([&](std::map<std::string, DownloadItem>& items) -> Result<DownloadItem> {
        auto it = items.find(id);
        if (it == items.end()) return fail(ErrorCode::not_found, "no failed download " + id);
        if (it->second.Status != kStatusFailed) {
          return fail(ErrorCode::invalid_argument, "the download is not failed");
        }
        for (const auto& [otherId, other] : items) {
          if (otherId != id && other.Path == it->second.Path && other.Status != kStatusFailed) {
            return fail(ErrorCode::file_in_use, "another download writes " + other.Path);
          }
        }
        it->second.Status = kStatusDownloading;
        it->second.Progress = 0;
        it->second.InfoStr.clear();
        it->second.failure.reset();
        it->second.cancel = cancel;
        ++it->second.attempt;
        return it->second;
      });
  if (!item) return std::unexpected(item.error());
  saveActiveDownloads(ctx);
  std::error_code ec;
  auto size = std::filesystem::file_size(item->Path, ec);
  std::int64_t offset = ec ? 0 : static_cast<std::int64_t>(size);
  ctx.tasks.spawn(
      [&ctx, cancel, item = std::move(*item), offset](std::stop_token shutdown) mutable {
        doDownload(ctx, cancel.get_token(), shutdown, std::move(item), offset);
      },
      "download");
  return {};
}

Result<void> deleteDownload(Services& ctx, const std::string& id) {
  struct Found {
    bool active = false;
    std::string title;
    std::string path;
  };
  Found found = ctx.downloads.with([&](std::map<std::string, DownloadItem>& items) {
    Found result;
    auto it = items.find(id);
    if (it == items.end()) return result;
    result.active = true;
    if (it->second.Status == kStatusDownloading) {
      // The transfer's cancel path deletes the partial file and removes the item.
      if (it->second.cancel.stop_possible()) it->second.cancel.request_stop();
      return result;
    }
    result.title = it->second.Title;
    result.path = it->second.Path;
    items.erase(it);
    return result;
  });
  if (found.active && found.path.empty()) return {};
  if (found.active) saveActiveDownloads(ctx);
  if (!found.active) {
    bool listed = ctx.store.with([&](store::StoreState& state) {
      auto& items = state.history.items;
      for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->ID != id) continue;
        found.title = it->Title;
        found.path = it->Filepath;
        items.erase(it);
        return true;
      }
      return false;
    });
    if (!listed) return fail(ErrorCode::not_found, "no download " + id);
    store::saveHistory(ctx.store, ctx.writers.history);
  }
  ctx.log.logMsg("Deleted download: " + found.title);
  if (found.path.empty()) return {};
  // A film may take seconds to remove: the disk worker does it, after looking once more
  // whether another download has come to name the file.
  ctx.writers.disk.post([&ctx, id, path = std::move(found.path)] {
    if (namedByAnotherDownload(ctx, id, path)) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(partFilePath(path), ec);
  });
  return {};
}

Result<void> pinDownload(Services& ctx, const std::string& id, bool on) {
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  bool listed = ctx.store.with([&](store::StoreState& state) {
    for (store::HistoryItem& entry : state.history.items) {
      if (entry.ID != id) continue;
      entry.Pinned = on;
      entry.PinnedAt = on ? now : 0;
      return true;
    }
    return false;
  });
  if (!listed) return fail(ErrorCode::not_found, "no finished download " + id);
  store::saveHistory(ctx.store, ctx.writers.history);
  return {};
}

Result<void> openFile(Services& ctx, const std::string& id, const OpenPath& openPath) {
  std::string path = ctx.downloads.with([&](const std::map<std::string, DownloadItem>& items) {
    auto it = items.find(id);
    return it == items.end() ? std::string() : it->second.Path;
  });
  if (path.empty()) {
    path = ctx.store.with([&](const store::StoreState& state) {
      for (const store::HistoryItem& entry : state.history.items) {
        if (entry.ID == id) return entry.Filepath;
      }
      return std::string();
    });
  }
  if (path.empty()) return fail(ErrorCode::not_found, "no download " + id);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return fail(ErrorCode::not_found, "no file " + path);
  if (openPath) openPath(path);
  return {};
}

}  // namespace lumaro::downloads
