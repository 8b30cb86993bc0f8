/*
 * Turns short UpTV download links into the file addresses they stand for. resolveUptvURL matches
 * the link against the configured download host and looks in the shared link cache. On a miss,
 * fetchUptvFile asks the attachment API, decodes its JSON answer through the strict member readers
 * below and picks one video file by quality. Member names match in any case, null or absent
 * members read as empty, and a member of the wrong type fails the whole answer.
 */
#include "core/catalog/uptv.h"

#include <re2/re2.h>

#include <charconv>
#include <climits>

#include "core/base/text.h"
#include "core/json/json.h"
#include "core/net/fetch.h"

namespace lumaro::catalog {

namespace {

// The member whose name matches in any letter case; of several, the last one counts (a later
// key overrides an earlier one when the answer is decoded).
const Json* memberNoCase(const Json& object, std::string_view name) {
  const Json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    // Only the key is lowered, so callers must pass `name` in lower case; the loop does not stop
    // at a match, which is what lets the last one win.
    if (base::asciiLower(it.key()) == name) found = &it.value();
  }
  return found;
}

// "\"name\" problem" as an error.
std::unexpected<Error> memberError(std::string_view name, std::string_view problem) {
  std::string message = "\"";
  message += name;
  message += "\" ";
  message += problem;
  return fail(std::move(message));
}

// An integer member: a JSON integer that fits, or null / absent read as 0.
Result<long long> integerMember(const Json& object, std::string_view name) {
  const Json* value = memberNoCase(object, name);
  // A missing or null member reads as 0, so an answer without "status" is later treated as having
  // no attachments.
  if (!value || value->is_null()) return 0LL;
  if (value->is_number_integer()) {
    // An unsigned JSON number above LLONG_MAX, such as 9223372036854775808, would not fit a long
    // long, so it is refused before the conversion.
    if (value->is_number_unsigned() &&
        value->get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX)) {
      return memberError(name, "is out of range");
    }
    return value->get<long long>();
  }
  return memberError(name, "is not an integer");
}

Result<std::string> textMember(const Json& object, std::string_view name) {
  const Json* value = memberNoCase(object, name);
  if (!value || value->is_null()) return std::string();
  if (value->is_string()) return value->get<std::string>();
  return memberError(name, "is not text");
}

// A list member: an array, or null / absent read as an empty list.
Result<const Json*> listMember(const Json& object, std::string_view name) {
  const Json* value = memberNoCase(object, name);
  // A null pointer inside a successful result means an empty list, so callers must check it before
  // walking the list.
  if (!value || value->is_null()) return static_cast<const Json*>(nullptr);
  if (value->is_array()) return value;
  return memberError(name, "is not a list");
}

// An object member (or list entry): an object, or null read as empty.
Result<bool> checkObject(const Json& value, std::string_view what) {
  // Null is reported as false rather than an error, so callers return an empty value or report no
  // attachments.
  if (value.is_null()) return false;
  if (value.is_object()) return true;
  return fail(std::string(what) + " is not an object");
}

Result<UptvFile> decodeFile(const Json& entry) {
  UptvFile file;
  auto isObject = checkObject(entry, "a file");
  if (!isObject) return std::unexpected(isObject.error());
  if (!*isObject) return file;
  auto path = textMember(entry, "path");
  if (!path) return std::unexpected(path.error());
  auto type = integerMember(entry, "type");
  if (!type) return std::unexpected(type.error());
  auto quality = integerMember(entry, "quality");
  if (!quality) return std::unexpected(quality.error());
  file.Path = std::move(*path);
  file.Type = *type;
  file.Quality = *quality;
  return file;
}

Result<std::vector<UptvFile>> decodeAttachment(const Json& entry) {
  std::vector<UptvFile> files;
  auto isObject = checkObject(entry, "an attachment");
  if (!isObject) return std::unexpected(isObject.error());
  if (!*isObject) return files;
  auto list = listMember(entry, "files");
  if (!list) return std::unexpected(list.error());
  if (!*list) return files;
  for (const Json& item : **list) {
    auto file = decodeFile(item);
    if (!file) return std::unexpected(file.error());
    files.push_back(std::move(*file));
  }
  return files;
}

bool isVideoKind(long long type) {
  return type == 9 || type == 16;
}

}  // namespace

std::optional<UptvLink> matchUptvLink(const Services& ctx, std::string_view link) {
  // With no download host configured, no link is treated as an UpTV link.
  const std::string& host = ctx.bases.uptvDownloadHost;
  if (host.empty()) return std::nullopt;
  // The host is matched literally: its dots and any other pattern characters are escaped.
  RE2 pattern("^(?:http|https)://" + RE2::QuoteMeta(host) + R"(/d/(\d+)/(\d+))");
  UptvLink found;
  if (!pattern.ok() || !RE2::PartialMatch(link, pattern, &found.contentId, &found.quality)) {
    return std::nullopt;
  }
  return found;
}

Result<UptvAnswer> decodeUptvAnswer(std::string_view body) {
  auto parsed = parseJSON(body);
  if (!parsed) return fail("the answer is not valid JSON");
  UptvAnswer answer;
  auto isObject = checkObject(*parsed, "the answer");
  if (!isObject) return std::unexpected(isObject.error());
  if (!*isObject) {
    answer.noAttachments = true;
    return answer;
  }
  auto status = integerMember(*parsed, "status");
  if (!status) return std::unexpected(status.error());
  const Json* attachments = nullptr;
  // An absent or null "Result" leaves no attachments, but any other non-object fails the answer.
  if (const Json* result = memberNoCase(*parsed, "result")) {
    auto resultIsObject = checkObject(*result, "\"Result\"");
    if (!resultIsObject) return std::unexpected(resultIsObject.error());
    if (*resultIsObject) {
      auto list = listMember(*result, "attachments");
      if (!list) return std::unexpected(list.error());
      attachments = *list;
    }
  }
  // Every attachment must have the answer's shape, though only the first one is used.
  std::vector<std::vector<UptvFile>> decoded;
  if (attachments) {
    for (const Json& entry : *attachments) {
      auto files = decodeAttachment(entry);
      if (!files) return std::unexpected(files.error());
      decoded.push_back(std::move(*files));
    }
  }
  // The status is checked only after every attachment has decoded, so a malformed answer fails
  // even when its status is not 1.
  if (*status != 1 || decoded.empty()) {
    answer.noAttachments = true;
    return answer;
  }
  answer.files = std::move(decoded.front());
  return answer;
}

std::string pickUptvFile(const std::vector<UptvFile>& files, long long wanted) {
  // An exact quality match wins, type 9 before type 16, and within one type the first in list
  // order.
  for (long long kind : {9LL, 16LL}) {
    for (const auto& file : files) {
      if (file.Type == kind && file.Quality == wanted && !file.Path.empty()) return file.Path;
    }
  }
  // Otherwise the highest quality not above the one wanted: wanting 1080 from files of 2160, 720
  // and 480 gives the 720 one. A wanted quality of 0 or less finds nothing.
  const UptvFile* best = nullptr;
  for (const auto& file : files) {
    if (!isVideoKind(file.Type) || file.Path.empty()) continue;
    if (file.Quality <= 0 || file.Quality > wanted) continue;
    if (!best || file.Quality > best->Quality) best = &file;
  }
  return best ? best->Path : std::string();
}

std::string fetchUptvFile(Services& ctx, const std::string& contentId, const std::string& quality,
                          std::stop_token stop) {
  std::string url = ctx.bases.attachmentApiBase +
                    "/api/v4/Content/GetContentAttachments?Id=" + contentId +
                    "&seasonId=0&generateLink=true";
  net::TextReply reply = net::fetchText(ctx.http, url, std::move(stop));
  // A failed read is logged and gives an empty path, which resolveUptvURL turns back into the
  // link.
  if (reply.error) {
    ctx.log.logMsg("UPTV resolve failed: " + reply.error->message);
    return {};
  }
  auto answer = decodeUptvAnswer(reply.body);
  if (!answer) {
    ctx.log.logMsg("UPTV resolve bad JSON: " + answer.error().message);
    return {};
  }
  if (answer->noAttachments) {
    ctx.log.logMsg("UPTV resolve: no attachments for content " + contentId);
    return {};
  }
  // The link pattern guarantees digits; a number too long to read matches no file.
  long long wanted = 0;
  auto [end, error] = std::from_chars(quality.data(), quality.data() + quality.size(), wanted);
  std::string path;
  // A number too large to fit leaves `error` set, so no file is picked and the miss is logged.
  if (error == std::errc() && end == quality.data() + quality.size()) {
    path = pickUptvFile(answer->files, wanted);
  }
  if (path.empty()) ctx.log.logMsg("UPTV resolve: no video file for quality " + quality);
  return path;
}

std::string resolveUptvURL(Services& ctx, const std::string& link, std::stop_token stop) {
  auto match = matchUptvLink(ctx, link);
  if (!match) return link;
  // The lookup and the later store take the lock separately and the fetch runs unlocked, so two
  // callers may fetch the same link and the later store wins.
  auto cached = ctx.uptvCache.with([&](auto& cache) -> std::optional<std::string> {
    auto it = cache.find(link);
    if (it == cache.end()) return std::nullopt;
    return it->second;
  });
  if (cached) return *cached;
  std::string resolved = fetchUptvFile(ctx, match->contentId, match->quality, stop);
  // A read cut short because the caller gave up says nothing about the link: not remembered.
  if (resolved.empty() && stop.stop_requested()) return link;
  // A link that could not be resolved is remembered as itself, so it is not fetched again while
  // the program runs.
  if (resolved.empty()) resolved = link;
  ctx.uptvCache.with([&](auto& cache) { cache[link] = resolved; });
  return resolved;
}

}  // namespace lumaro::catalog
