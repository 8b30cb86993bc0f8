#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lumaro {

// What went wrong, as the page and the stored rows name it. Each code has a stable lower-case
// name (errorCodeName) and a message in every language of the page (errorReason).
enum class ErrorCode {
  failed,              // nothing more precise is known
  invalid_argument,    // a call's argument the program cannot use
  not_found,           // an id, file or title that does not exist
  network,             // no connection to the server
  http_status,         // the server answered with an error status (Error::status)
  timed_out,           // the server took too long to answer
  stalled,             // a transfer that stopped moving
  too_many_redirects,  // the link redirects in a loop or too often
  disk_full,           // no space left for a file
  permission_denied,   // the system refused a file
  changed_on_server,   // the file on the server is not the one a resume began
  changed_on_disk,     // the file was removed or replaced under a running download
  file_in_use,         // another download writes the same file
  interrupted,         // the program ended before the download finished
  link_not_found,      // the title offers no link for what was asked
  page_unreadable,     // a site's page could not be read
  write_failed,        // a file could not be written for another reason
  save_failed,         // a store file could not be saved
};

// An error as a value: the code the page acts on and the detail a log keeps.
struct Error {
  std::string message;
  ErrorCode code = ErrorCode::failed;
  long status = 0;  // the HTTP status of an http_status error
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}
inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
  return std::unexpected(Error{std::move(message), code});
}

// The stable name of a code ("disk_full"), as rows and answers carry it.
std::string_view errorCodeName(ErrorCode code);
// The code a stored name stands for; nothing for a name no code has.
std::optional<ErrorCode> errorCodeFromName(std::string_view name);

// The message the user is shown for an error, in the page's language ("fa" for Persian, any
// other text for English).
std::string errorReason(const Error& error, std::string_view language);

// An error of a failed system call, its code told by the system's error number.
Error systemError(int errorNumber, std::string message);

// An HTTP error status as an error.
Error httpStatusError(long status);

}  // namespace lumaro
