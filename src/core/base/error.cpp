/*
 * Maps each ErrorCode to a stable name and to an English and a Persian user message through one
 * constant table indexed by the code's numeric value, and builds Error values from system error
 * numbers and HTTP statuses. textOf is the single lookup that the name and message functions
 * share. A compile-time check keeps row i holding code i, so direct indexing lands on the right
 * row. errorReason fills the HTTP status into a message's "{status}" slot, and systemError picks
 * the code from the error number.
 */
#include "core/base/error.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace lumaro {

namespace {

// One row of the table: the code, its stored name and its message in each page language. The views
// point at string literals, so the rows live for the whole program.
struct ErrorText {
  ErrorCode code;
  std::string_view name;
  std::string_view english;
  std::string_view persian;
};

// One row per code, in the enum's order; "{status}" stands for the HTTP status.
constexpr std::array kErrorTexts = {
    ErrorText{ErrorCode::failed, "failed", "Something went wrong",
              "\u062e\u0637\u0627\u06cc\u06cc \u0631\u062e \u062f\u0627\u062f"},
    ErrorText{
        ErrorCode::invalid_argument, "invalid_argument", "The request is not valid",
        "\u062f\u0631\u062e\u0648\u0627\u0633\u062a \u0646\u0627\u0645\u0639\u062a\u0628\u0631 "
        "\u0627\u0633\u062a"},
    ErrorText{ErrorCode::not_found, "not_found", "Not found",
              "\u067e\u06cc\u062f\u0627 \u0646\u0634\u062f"},
    ErrorText{
        ErrorCode::network, "network", "The server could not be reached",
        "\u0627\u062a\u0635\u0627\u0644 \u0628\u0647 \u0633\u0631\u0648\u0631 \u0628\u0631\u0642"
        "\u0631\u0627\u0631 \u0646\u0634\u062f"},
    ErrorText{ErrorCode::http_status, "http_status", "The server answered HTTP {status}",
              "\u0633\u0631\u0648\u0631 \u0628\u0627 \u062e\u0637\u0627\u06cc HTTP {status} "
              "\u067e\u0627\u0633\u062e \u062f\u0627\u062f"},
    ErrorText{ErrorCode::timed_out, "timed_out", "The server took too long to answer",
              "\u067e\u0627\u0633\u062e \u0633\u0631\u0648\u0631 \u0628\u06cc\u0634 \u0627\u0632 "
              "\u062d\u062f \u0637\u0648\u0644 \u06a9\u0634\u06cc\u062f"},
    ErrorText{
        ErrorCode::stalled, "stalled", "The download stalled: no data came for a minute",
        "\u062f\u0627\u0646\u0644\u0648\u062f \u0645\u062a\u0648\u0642\u0641 \u0645\u0627\u0646"
        "\u062f: \u06cc\u06a9 \u062f\u0642\u06cc\u0642\u0647 \u0647\u06cc\u0686 \u062f\u0627"
        "\u062f\u0647\u200c\u0627\u06cc \u0646\u0631\u0633\u06cc\u062f"},
    ErrorText{ErrorCode::too_many_redirects, "too_many_redirects",
              "The link redirects too many times",
              "\u067e\u06cc\u0648\u0646\u062f \u0628\u06cc\u0634 \u0627\u0632 \u062d\u062f "
              "\u062a\u063a\u06cc\u06cc\u0631 \u0645\u0633\u06cc\u0631 \u0645\u06cc\u200c\u062f"
              "\u0647\u062f"},
    ErrorText{ErrorCode::disk_full, "disk_full", "The disk is full",
              "\u062f\u06cc\u0633\u06a9 \u067e\u0631 \u0627\u0633\u062a"},
    ErrorText{ErrorCode::permission_denied, "permission_denied",
              "The system does not allow writing this file",
              "\u0633\u06cc\u0633\u062a\u0645 \u0627\u062c\u0627\u0632\u0647\u0654 \u0646\u0648"
              "\u0634\u062a\u0646 \u0627\u06cc\u0646 \u0641\u0627\u06cc\u0644 \u0631\u0627 \u0646"
              "\u0645\u06cc\u200c\u062f\u0647\u062f"},
    ErrorText{ErrorCode::changed_on_server, "changed_on_server", "The file changed on the server",
              "\u0641\u0627\u06cc\u0644 \u0631\u0648\u06cc \u0633\u0631\u0648\u0631 \u062a\u063a"
              "\u06cc\u06cc\u0631 \u06a9\u0631\u062f"},
    ErrorText{ErrorCode::changed_on_disk, "changed_on_disk",
              "The file was removed or replaced on disk",
              "\u0641\u0627\u06cc\u0644 \u0631\u0648\u06cc \u062f\u06cc\u0633\u06a9 \u062d\u0630"
              "\u0641 \u06cc\u0627 \u062c\u0627\u06cc\u06af\u0632\u06cc\u0646 \u0634\u062f"},
    ErrorText{ErrorCode::file_in_use, "file_in_use", "Another download is writing this file",
              "\u062f\u0627\u0646\u0644\u0648\u062f \u062f\u06cc\u06af\u0631\u06cc \u0647\u0645"
              "\u06cc\u0646 \u0641\u0627\u06cc\u0644 \u0631\u0627 \u0645\u06cc\u200c\u0646\u0648"
              "\u06cc\u0633\u062f"},
    ErrorText{ErrorCode::interrupted, "interrupted",
              "The program closed before the download finished",
              "\u0628\u0631\u0646\u0627\u0645\u0647 \u067e\u06cc\u0634 \u0627\u0632 \u067e\u0627"
              "\u06cc\u0627\u0646 \u062f\u0627\u0646\u0644\u0648\u062f \u0628\u0633\u062a\u0647 "
              "\u0634\u062f"},
    ErrorText{
        ErrorCode::link_not_found, "link_not_found", "The title has no link for this choice",
        "\u0627\u06cc\u0646 \u0639\u0646\u0648\u0627\u0646 \u067e\u06cc\u0648\u0646\u062f\u06cc "
        "\u0628\u0631\u0627\u06cc \u0627\u06cc\u0646 \u0627\u0646\u062a\u062e\u0627\u0628 "
        "\u0646\u062f\u0627\u0631\u062f"},
    ErrorText{ErrorCode::page_unreadable, "page_unreadable", "The site's page could not be read",
              "\u0635\u0641\u062d\u0647\u0654 \u0633\u0627\u06cc\u062a \u062e\u0648\u0627\u0646"
              "\u062f\u0647 \u0646\u0634\u062f"},
    ErrorText{ErrorCode::write_failed, "write_failed", "The file could not be written",
              "\u0641\u0627\u06cc\u0644 \u0646\u0648\u0634\u062a\u0647 \u0646\u0634\u062f"},
    ErrorText{ErrorCode::save_failed, "save_failed", "The change could not be saved",
              "\u062a\u063a\u06cc\u06cc\u0631 \u0630\u062e\u06cc\u0631\u0647 \u0646\u0634\u062f"},
};

// Evaluated at compile time by the static_assert below. It returns false as soon as a row's
// position differs from its code's numeric value, for example a not_found row placed at index 1.
// It checks only the order of the rows present.
constexpr bool inEnumOrder() {
  for (std::size_t i = 0; i < kErrorTexts.size(); ++i) {
    if (static_cast<std::size_t>(kErrorTexts[i].code) != i) return false;
  }
  return true;
}
static_assert(inEnumOrder(), "every error code has its row, in the enum's order");

// Indexes the table by the code's numeric value, which inEnumOrder keeps equal to the row
// position. A value past the last row, as a cast integer could give, falls back to row 0 (the
// failed text) instead of reading outside the array.
const ErrorText& textOf(ErrorCode code) {
  const auto index = static_cast<std::size_t>(code);
  return index < kErrorTexts.size() ? kErrorTexts[index] : kErrorTexts[0];
}

}  // namespace

// The name comes from the same row as the message, so the two cannot drift apart.
std::string_view errorCodeName(ErrorCode code) {
  return textOf(code).name;
}

// Scans every row with an exact byte comparison, so case matters: "Disk_Full" yields nothing. For
// any name in the table it undoes errorCodeName.
std::optional<ErrorCode> errorCodeFromName(std::string_view name) {
  for (const ErrorText& row : kErrorTexts) {
    if (row.name == name) return row.code;
  }
  return std::nullopt;
}

// Only the exact text "fa" selects Persian; "FA", "fa-IR" or an empty language give English. Only
// the first "{status}" is replaced. For http_status with status 404, the English text becomes "The
// server answered HTTP 404". Texts without the placeholder come back unchanged.
std::string errorReason(const Error& error, std::string_view language) {
  const ErrorText& row = textOf(error.code);
  std::string text(language == "fa" ? row.persian : row.english);
  constexpr std::string_view placeholder = "{status}";
  if (auto at = text.find(placeholder); at != std::string::npos) {
    text.replace(at, placeholder.size(), std::to_string(error.status));
  }
  return text;
}

// The message gains the system's description: "cannot write" becomes "cannot write: " followed by
// strerror's text for the number. Pass the failing call's errno before any other call can change
// it.
Error systemError(int errorNumber, std::string message) {
  Error error{std::move(message)};
  error.message += ": ";
  error.message += std::strerror(errorNumber);
  // ENOSPC and EDQUOT mean no room, and EACCES, EPERM, EROFS and ELOOP mean refusal. ELOOP is what
  // an O_NOFOLLOW open returns at a link. ENOENT means a missing file, and every other number
  // becomes write_failed.
  switch (errorNumber) {
    case ENOSPC:
#ifdef EDQUOT  // not every system has quotas
    case EDQUOT:
#endif
      error.code = ErrorCode::disk_full;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
#ifdef ELOOP  // a link where none may be followed
    case ELOOP:
#endif
      error.code = ErrorCode::permission_denied;
      break;
    case ENOENT:
      error.code = ErrorCode::not_found;
      break;
    default:
      error.code = ErrorCode::write_failed;
  }
  return error;
}

// Keeps the numeric status in Error::status so errorReason can substitute it, beside a short "HTTP
// 503"-style message for the log.
Error httpStatusError(long status) {
  return Error{"HTTP " + std::to_string(status), ErrorCode::http_status, status};
}

}  // namespace lumaro
