#pragma once

#include <cstddef>
#include <string>

namespace lumaro::cli {

enum class RowState { running, failed, completed, ended };

// One download as the terminal meter shows it.
struct ProgressRow {
  std::string title;
  double percent = 0;      // as the download list has it: unclamped, 0 while the size is unknown
  bool sizeKnown = false;  // whether the server gave a length
  std::string info;        // the list's progress text: size, speed and remaining time
  RowState state = RowState::running;
};

// The meter's line for one download, at most `columns` characters wide: its state or percent,
// its title (shortened first when the line is too long) and its progress text. Control
// characters in the title and text are dropped, so a site's title cannot steer the terminal.
std::string progressLine(const ProgressRow& row, std::size_t columns);

}  // namespace lumaro::cli
