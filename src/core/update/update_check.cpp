/*
 * Finds the latest program version on the update site and compares it with the running one.
 * checkForUpdate calls fetchSiteVersion, which builds one Deadline and first GETs the update page,
 * scanning its HTML for a version span; only when that yields nothing does it GET the catalogue
 * API and look the product id up in its JSON. Both requests go through httpGetBody, which hands
 * the Deadline's stop token to the shared client and keeps at most kMaxUpdateBody bytes through
 * CappedBody. The page path drops its errors, so any failure reported to the caller comes from the
 * API path.
 */
#include "core/update/update_check.h"

#include <re2/re2.h>

#include <charconv>
#include <functional>
#include <vector>

#include "core/base/text.h"
#include "core/base/version.h"
#include "core/json/json.h"
#include "core/net/http_client.h"
#include "core/net/user_agents.h"

namespace lumaro::update {

namespace {

using Clock = std::chrono::steady_clock;

// Sent on both requests: the page answers HTML, the catalogue JSON.
constexpr const char* kAccept = "text/html,application/json,*/*";

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

// Keeps at most the size cap of a 200 answer; refuses the body of any other status.
class CappedBody : public net::BodySink {
 public:
  // Returning false refuses the body of any answer that is not 200.
  bool onResponse(const net::Response& response) override {
    status = response.status;
    return response.status == 200;
  }
  // Appending at most `room` bytes keeps body.size() at or below kMaxUpdateBody, so `room` cannot
  // wrap; e.g. 2,097,000 bytes held and a 500-byte chunk gives 152 appended and false.
  bool onData(std::string_view bytes) override {
    std::size_t room = kMaxUpdateBody - body.size();
    body.append(bytes.substr(0, room));
    return body.size() < kMaxUpdateBody;
  }
  long status = 0;
  std::string body;
};

// "<span ... class="... version ..." ...> v3.5.1": the word "version" must stand alone in
// the class text (a hyphen next to it still counts as a boundary).
const RE2& versionSpanPattern() {
  // Static, so the pattern is compiled once; e.g. `<span class="app-version"> v3.5.1` captures
  // "3.5.1", the hyphen counting as a word boundary.
  static const RE2 pattern(
      R"re((?i)<span[^>]*\bclass\s*=\s*["'][^"']*\bversion\b[^"']*["'][^>]*>\s*v?\s*(\d+(?:\.\d+)*))re");
  return pattern;
}

// A JSON value where text is expected: text, or null read as empty. Anything else is no text.
std::optional<std::string> textMember(const Json& value) {
  if (value.is_null()) return std::string();
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

// The member of an object whose name equals `name` in any letter case; the last such member
// wins, as a later key overrides an earlier one when the answer is decoded.
const Json* memberNoCase(const Json& object, std::string_view name) {
  // Every member is scanned rather than stopping at the first match, so the last one wins; `name`
  // must already be lower case, since only the keys are lowered.
  const Json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (base::asciiLower(it.key()) == name) found = &it.value();
  }
  return found;
}

struct CatalogueApp {
  std::string id;
  std::string version;
};

// Lenient about absence, strict about type: a null answer or a missing or null "apps" gives an
// empty list, and a null entry gives an app with empty id and version. Any value of the wrong type
// fails the whole answer.
Result<std::vector<CatalogueApp>> decodeCatalogue(std::string_view body) {
  auto parsed = parseJSON(body);
  if (!parsed) return fail("the answer is not valid JSON");
  if (parsed->is_null()) return std::vector<CatalogueApp>{};
  if (!parsed->is_object()) return fail("the answer is not a JSON object");
  std::vector<CatalogueApp> apps;
  const Json* list = memberNoCase(*parsed, "apps");
  if (!list || list->is_null()) return apps;
  if (!list->is_array()) return fail("\"apps\" is not a list");
  for (const Json& entry : *list) {
    CatalogueApp app;
    if (entry.is_null()) {
      apps.push_back(app);
      continue;
    }
    if (!entry.is_object()) return fail("an entry of \"apps\" is not an object");
    if (const Json* id = memberNoCase(entry, "id")) {
      auto text = textMember(*id);
      if (!text) return fail("an app's \"id\" is not text");
      app.id = std::move(*text);
    }
    if (const Json* version = memberNoCase(entry, "version")) {
      auto text = textMember(*version);
      if (!text) return fail("an app's \"version\" is not text");
      app.version = std::move(*text);
    }
    apps.push_back(std::move(app));
  }
  return apps;
}

// A version part as a number; anything that is not a whole decimal number counts as 0.
long long versionPart(std::string_view part) {
  // e.g. " +07 " becomes "07" and gives 7; "1a", "" and a number too big for long long give 0,
  // because from_chars must succeed and consume the whole part.
  part = base::trimBlanks(part);
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  long long value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size() || part.empty()) return 0;
  return value;
}

// Always returns at least one part: "" gives {""} and "3." gives {"3", ""}, whose empty part then
// counts as 0.
std::vector<std::string_view> splitDots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

// at_ and source_ are declared before timer_, so both exist before the timer thread starts. The
// outer link forwards an outer stop into source_, so the token handed to requests fires for either
// cause.
Deadline::Deadline(std::chrono::milliseconds span, std::stop_token outer)
    : span_(span), at_(Clock::now() + span) {
  if (outer.stop_possible()) {
    outerLink_.emplace(std::move(outer), std::function<void()>([this] { source_.request_stop(); }));
  }
  // The predicate never becomes true, so only reaching at_ or the destructor's stop request ends
  // the wait; only the timeout stops source_.
  timer_ = std::jthread([this](std::stop_token released) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_until(lock, released, at_, [] { return false; });
    if (!released.stop_requested()) source_.request_stop();
  });
}

// The timer thread uses `this`, so it is stopped and joined before any member goes; resetting the
// link means an outer stop can no longer reach source_.
Deadline::~Deadline() {
  timer_.request_stop();
  if (timer_.joinable()) timer_.join();
  outerLink_.reset();
}

// The clock test also covers the moment between at_ and the timer thread's own stop request.
bool Deadline::passed() const {
  return source_.stop_requested() || Clock::now() >= at_;
}

std::string updatePageURL(const Services& ctx) {
  return ctx.bases.updateSiteBase + "/app?id=" + std::string(kProductId);
}

std::string catalogueAPIURL(const Services& ctx) {
  return ctx.bases.updateSiteBase + "/api/content";
}

Result<std::string> httpGetBody(Services& ctx, const Deadline& deadline,
                                const std::string& address) {
  auto deadlineError = [&] {
    return fail("GET " + address + ": update check deadline of " +
                std::to_string(deadline.span().count()) + " ms exceeded");
  };
  if (deadline.passed()) return deadlineError();
  net::Request request;
  request.url = address;
  request.headers = {{"User-Agent", net::kUpdateUserAgent}, {"Accept", kAccept}};
  request.stop = deadline.token();
  CappedBody sink;
  net::Exchange exchange = ctx.http.get(request, sink);
  // A non-200 answer is reported by its status even when the exchange also carries an error.
  if (exchange.responded && exchange.response.status != 200) {
    return fail("GET " + address + ": HTTP " + std::to_string(exchange.response.status));
  }
  if (exchange.error) {
    // After the deadline, a transport error is reported as the deadline being exceeded rather than
    // with the client's message.
    if (deadline.passed()) return deadlineError();
    return fail(exchange.error->message);
  }
  return std::move(sink.body);
}

std::string versionInPage(std::string_view body) {
  std::string version;
  if (!RE2::PartialMatch(body, versionSpanPattern(), &version)) return {};
  return std::string(base::trimBlanks(version));
}

std::string versionFromPage(Services& ctx, const Deadline& deadline) {
  auto body = httpGetBody(ctx, deadline, updatePageURL(ctx));
  // Page errors are dropped; an empty result alone makes fetchSiteVersion fall back to the API.
  if (!body) return {};
  return versionInPage(*body);
}

Result<std::string> versionInCatalogue(std::string_view body) {
  auto apps = decodeCatalogue(body);
  if (!apps) return fail("update check: bad catalogue: " + apps.error().message);
  for (const auto& app : *apps) {
    // The id must match exactly, letter case included, unlike the member names; the first matching
    // entry decides, even when its version is blank.
    if (app.id != kProductId) continue;
    std::string version(base::trimBlanks(app.version));
    if (version.empty()) return fail("update check: no version listed for " + quoted(kProductId));
    return version;
  }
  return fail("update check: " + quoted(kProductId) + " not found in catalogue");
}

Result<std::string> versionFromAPI(Services& ctx, const Deadline& deadline) {
  auto body = httpGetBody(ctx, deadline, catalogueAPIURL(ctx));
  if (!body) return fail("update check: " + body.error().message);
  return versionInCatalogue(*body);
}

Result<std::string> fetchSiteVersion(Services& ctx, std::chrono::milliseconds span,
                                     std::stop_token stop) {
  // One deadline spans both requests, so the API request only gets the time the page request left.
  Deadline deadline(span, std::move(stop));
  std::string fromPage = versionFromPage(ctx, deadline);
  if (!fromPage.empty()) return fromPage;
  return versionFromAPI(ctx, deadline);
}

// e.g. "1.10" against "1.9" gives 1, since 10 > 9; "2.0" against "2" gives 0, the missing part
// counting as 0.
int compareVersions(std::string_view a, std::string_view b) {
  auto left = splitDots(a);
  auto right = splitDots(b);
  std::size_t count = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < count; ++i) {
    long long x = i < left.size() ? versionPart(left[i]) : 0;
    long long y = i < right.size() ? versionPart(right[i]) : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

UpdateInfo checkForUpdate(Services& ctx, std::chrono::milliseconds span, std::stop_token stop) {
  UpdateInfo info;
  info.CurrentVersion = std::string(base::kProgramVersion);
  info.URL = updatePageURL(ctx);
  auto latest = fetchSiteVersion(ctx, span, std::move(stop));
  // On failure the info still carries the current version and the URL, with UpdateNeeded left
  // false.
  if (!latest) {
    ctx.log.logMsg("CheckForUpdate: " + latest.error().message);
    info.Error = latest.error().message;
    return info;
  }
  info.LatestVersion = *latest;
  // Only a strictly higher site version asks for an update; parts that do not read as numbers
  // count as zeros.
  info.UpdateNeeded = compareVersions(info.LatestVersion, info.CurrentVersion) > 0;
  ctx.log.logMsg("CheckForUpdate: current=" + info.CurrentVersion + " latest=" +
                 info.LatestVersion + " updateNeeded=" + (info.UpdateNeeded ? "true" : "false"));
  return info;
}

}  // namespace lumaro::update
