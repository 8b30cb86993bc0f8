/*
 * Connects the page's named calls to their handlers and carries later answers back to the page. A
 * call name is looked up in the call table, its argument JSON is decoded against the spec's
 * parameter types, and the handler's Answer is encoded as JSON text for the host binding.
 * Asynchronous handlers get "ok" back at once from deliverLater, whose task later hands its JSON
 * to the page channel. The channel turns each message into a script and queues it on the host. The
 * bridge also forwards store save failures to the page as notices, from construction until
 * destruction.
 */
#include "bridge/bridge.h"

#include <algorithm>

#include "bridge/answers.h"
#include "bridge/cover_addresses.h"
#include "bridge/script_literal.h"
#include "core/json/json.h"

namespace lumaro::bridge {

void ScriptPageChannel::deliver(std::string requestId, std::string jsonText) {
  // The script is built here on the calling task and only its evaluation is queued, so the lambda
  // holds a finished string; it also captures this, so the channel must outlive every queued
  // evaluation.
  host_.dispatch([this, script = deliveryScript(requestId, jsonText)] { host_.eval(script); });
}

void ScriptPageChannel::push(std::string jsonText) {
  host_.dispatch([this, script = pushScript(jsonText)] { host_.eval(script); });
}

void ScriptPageChannel::notify(std::string jsonText) {
  host_.dispatch([this, script = noticeScript(jsonText)] { host_.eval(script); });
}

const CallSpec* findCall(std::string_view name) {
  auto table = callTable();
  auto it = std::ranges::find(table, name, &CallSpec::name);
  return it == table.end() ? nullptr : &*it;
}

// A truth becomes a bare JSON literal, a kept answer reuses its stored literal without escaping
// again, and a plain string is escaped into a JSON string literal.
std::string encodeAnswer(const Answer& answer) {
  if (const bool* truth = std::get_if<bool>(&answer)) return *truth ? "true" : "false";
  if (const auto* kept = std::get_if<std::shared_ptr<const TextWithLiteral>>(&answer))
    return (*kept)->literal;
  return jsonStringLiteral(std::get<std::string>(answer));
}

std::string answerText(const Answer& answer) {
  if (const bool* truth = std::get_if<bool>(&answer)) return *truth ? "true" : "false";
  if (const auto* kept = std::get_if<std::shared_ptr<const TextWithLiteral>>(&answer))
    return (*kept)->text;
  return std::get<std::string>(answer);
}

Answer deliverLater(CallEnv& env, std::string requestId,
                    std::function<std::string(std::stop_token)> work, std::string taskKind) {
  PageChannel& page = env.page;
  // The task captures the page channel by reference rather than the CallEnv, so the page must
  // outlive the task; work receives the task's stop token.
  env.app.tasks().spawn([&page, requestId = std::move(requestId), work = std::move(work)](
                            std::stop_token stop) { page.deliver(requestId, work(stop)); },
                        std::move(taskKind));
  return std::string("ok");
}

Bridge::Bridge(app::AppContext& app, platform::Host& host, PageChannel& page)
    : env_{app, host, page, downloadsAnswers_} {
  // The listener holds app and page by reference; the destructor clears it, so it does not reach
  // the page after the bridge is gone.
  app.setSaveFailureListener([&app, &page](const Error& error) {
    app.logMsg(error.message);
    Json notice = errorFields(app, error);
    notice["kind"] = "save_failed";
    page.notify(toJSON(notice));
  });
}

Bridge::~Bridge() {
  // Saves still queued are told to nobody once the page is gone.
  env_.app.writers().flush();
  // The listener is removed only after the flush has returned.
  env_.app.setSaveFailureListener({});
}

Result<Answer> Bridge::call(std::string_view name, std::string_view argsJSON) {
  const CallSpec* spec = findCall(name);
  if (spec == nullptr)
    return fail(ErrorCode::invalid_argument, "unknown call " + std::string(name));
  auto args = decodeArgs(argsJSON, spec->params);
  if (!args) {
    return fail(ErrorCode::invalid_argument, std::string(name) + ": " + args.error().message);
  }
  return spec->handler(env_, *args);
}

void Bridge::bindAll() {
  env_.host.serveFiles(std::string(kCoverAddressPrefix),
                       [&files = env_.app.files()](std::string_view rest) {
                         return coverFileForRequest(files, rest);
                       });
  for (const CallSpec& spec : callTable()) {
    // Each binding captures this, so the bridge must outlive the host's bindings; a failed call
    // reaches the host only as its error message, a successful one as encoded JSON text.
    env_.host.bind(std::string(spec.name),
                   [this, name = spec.name](
                       std::string_view argsJSON) -> std::expected<std::string, std::string> {
                     auto answer = call(name, argsJSON);
                     if (!answer) return std::unexpected(answer.error().message);
                     return encodeAnswer(*answer);
                   });
  }
}

}  // namespace lumaro::bridge
