#include "progress_line.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/base/text.h"

namespace lumaro::cli {

namespace {

// The characters of `text` that print: C0 and C1 controls and DEL are dropped, an invalid byte
// becomes U+FFFD.
std::string printable(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    auto [codePoint, length] = base::decodeUTF8At(text, at);
    if (codePoint == base::kInvalidCharacter) {
      base::appendUTF8(out, U'\uFFFD');
    } else if (codePoint >= 0x20 && (codePoint < 0x7F || codePoint > 0x9F)) {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

// At most `count` characters of `text`; a cut title ends in "…".
std::string firstCharacters(std::string_view text, std::size_t count) {
  if (base::characterCount(text) <= count) return std::string(text);
  if (count == 0) return {};
  std::size_t at = 0;
  for (std::size_t kept = 0; kept + 1 < count; ++kept)
    at += base::decodeUTF8At(text, at).length;
  return std::string(text.substr(0, at)) + "\u2026";
}

std::string stateLabel(const ProgressRow& row) {
  switch (row.state) {
    case RowState::failed:
      return "failed";
    case RowState::completed:
      return "  done";
    case RowState::ended:
      return " ended";
    case RowState::running:
      break;
  }
  if (!row.sizeKnown) return "   --";
  double percent = std::clamp(row.percent, 0.0, 100.0);
  std::string number = std::to_string(static_cast<int>(std::floor(percent)));
  return std::string(4 - number.size(), ' ') + number + "%";
}

}  // namespace

std::string progressLine(const ProgressRow& row, std::size_t columns) {
  std::string label = stateLabel(row) + "  ";
  std::string title = printable(row.title);
  std::string info = row.state == RowState::completed ? "" : printable(row.info);
  std::string tail = info.empty() ? "" : "  " + info;
  std::size_t fixed = base::characterCount(label) + base::characterCount(tail);
  // The title gives way first; a terminal too narrow even for the rest gets the line's start.
  std::size_t room = columns > fixed ? columns - fixed : 0;
  std::string line = label;
  line += firstCharacters(title, room);
  line += tail;
  return firstCharacters(line, columns);
}

}  // namespace lumaro::cli
