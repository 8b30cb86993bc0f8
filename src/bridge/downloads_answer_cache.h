#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/script_literal.h"
#include "core/app/app_context.h"
#include "core/store/history.h"

namespace lumaro::bridge {

// The vexDownloads answer, kept between polls. The page asks twice a second while the drawer is
// open, and a long history rarely changes, so the history's part of the answer is rebuilt only
// when the history list or the presence of a listed file changed, and then only the rows that
// changed are written anew. The active downloads are few and are read on every poll. Whether
// the files are still there is re-checked on a task, at most once per `presenceRecheck`, never
// on the caller's thread. Safe to call from any thread.
class DownloadsAnswerCache {
 public:
  static constexpr std::chrono::milliseconds kPresenceRecheck{2000};

  explicit DownloadsAnswerCache(std::chrono::milliseconds presenceRecheck = kPresenceRecheck);

  // The answer's JSON text.
  std::string answer(app::AppContext& app);
  // The same text with its page literal, put together from rows escaped when they were
  // written, and kept until the answer changes.
  std::shared_ptr<const TextWithLiteral> keptAnswer(app::AppContext& app);

 private:
  // Which listed files exist, by path; shared with the task that checks them again.
  struct Presence {
    std::mutex mutex;
    std::unordered_map<std::string, bool> exists;
    std::uint64_t generation = 0;  // bumped when a checked file appeared or went
    bool checking = false;
    std::chrono::steady_clock::time_point lastCheck{};
  };
  // Rows joined by commas, as JSON text and as the body of a string literal.
  struct Rows {
    std::string text;
    std::string literal;
    void append(std::string_view rowText, std::string_view rowLiteral);
  };
  struct Row {
    store::HistoryItem entry;
    std::string text;
    std::string literal;
    std::uint64_t pass = 0;  // the last rebuild that listed it
  };

  // Brings the kept rows up to date; under mutex_.
  void refresh(app::AppContext& app);
  void rebuildHistory(const store::HomeFiles& files);
  void scheduleRecheck(base::TaskRunner& tasks);

  const std::chrono::milliseconds presenceRecheck_;
  std::shared_ptr<Presence> presence_ = std::make_shared<Presence>();

  // Held for one whole answer. Taken before the downloads lock and the store lock (each then
  // taken and released in turn), and before the presence lock, the innermost.
  std::mutex mutex_;
  bool built_ = false;
  std::vector<store::HistoryItem> history_;  // the history the rows were built from
  std::uint64_t presenceSeen_ = 0;
  std::uint64_t pass_ = 0;
  std::unordered_map<std::string, Row> rows_;  // by id: the history rows last written
  Rows historyRows_;                           // in the drawer's order
  Rows activeRows_;
  std::shared_ptr<const TextWithLiteral> kept_;  // null after a change until asked for
};

}  // namespace lumaro::bridge
