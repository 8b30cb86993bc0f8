#pragma once

#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/args.h"
#include "bridge/downloads_answer_cache.h"
#include "bridge/script_literal.h"
#include "core/app/app_context.h"
#include "platform/host.h"

namespace lumaro::bridge {

enum class CallKind { synchronous, asynchronous, push };

// The immediate answer of a call: a text (often JSON text the page parses itself), a truth, or
// a text its maker keeps with its page literal, so a long answer that did not change is not
// escaped again on every call.
using Answer = std::variant<std::string, bool, std::shared_ptr<const TextWithLiteral>>;

// How answers that come later reach the page. Callable from any task.
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  virtual void deliver(std::string requestId, std::string jsonText) = 0;
  virtual void push(std::string jsonText) = 0;
  // Something the user should be told that no call is waiting for, such as a download that was
  // not started because it is already on disk: {"kind": ..., ...}.
  virtual void notify(std::string jsonText) = 0;
};

// Reaches the page by queuing script evaluations on the host's UI thread.
class ScriptPageChannel final : public PageChannel {
 public:
  explicit ScriptPageChannel(platform::Host& host) : host_(host) {}
  void deliver(std::string requestId, std::string jsonText) override;
  void push(std::string jsonText) override;
  void notify(std::string jsonText) override;

 private:
  platform::Host& host_;
};

// What a handler may reach.
struct CallEnv {
  app::AppContext& app;
  platform::Host& host;
  PageChannel& page;
  DownloadsAnswerCache& downloadsAnswers;
};

using Handler = Answer (*)(CallEnv& env, const Args& args);

struct CallSpec {
  std::string_view name;
  CallKind kind;
  std::vector<ParamType> params;
  std::vector<std::string_view> paramNames;  // one per parameter, for usage texts
  Handler handler;
};

// Every named call, in the order the window binds them.
std::span<const CallSpec> callTable();
const CallSpec* findCall(std::string_view name);

// The JSON text of an immediate answer, as the page's promise receives it.
std::string encodeAnswer(const Answer& answer);
// The answer as text: the text itself, or "true"/"false".
std::string answerText(const Answer& answer);

// For asynchronous handlers: runs `work` on a task of its own and delivers its JSON text
// under `requestId`; the immediate answer is "ok".
Answer deliverLater(CallEnv& env, std::string requestId,
                    std::function<std::string(std::stop_token)> work, std::string taskKind = {});

// Runs named calls: decodes the arguments against the table, then runs the handler.
class Bridge {
 public:
  // Tells the page of every store save that fails ({"kind":"save_failed", "error", "code",
  // "reason"}) for as long as the bridge lives.
  Bridge(app::AppContext& app, platform::Host& host, PageChannel& page);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

  Result<Answer> call(std::string_view name, std::string_view argsJSON);
  // Binds every call of the table on the host, in table order, and has the host serve the
  // covers folder to the page.
  void bindAll();
  CallEnv& env() { return env_; }

 private:
  DownloadsAnswerCache downloadsAnswers_;
  CallEnv env_;
};

}  // namespace lumaro::bridge
