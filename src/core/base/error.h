#pragma once

#include <expected>
#include <string>
#include <utility>

namespace lumaro {

// An error as a value: the short message a caller logs or shows.
struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace lumaro
