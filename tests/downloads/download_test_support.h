#pragma once

#include <string>
#include <vector>

#include "support/test_context.h"

namespace lumaro::test {

// The captured log lines without their time stamps and line breaks.
inline std::vector<std::string> logMessages(const TestContext& t) {
  std::vector<std::string> messages;
  for (std::string line : t.logLines()) {
    if (line.size() >= 10 && line[2] == ':' && line[5] == ':') line.erase(0, 10);
    while (!line.empty() && line.back() == '\n')
      line.pop_back();
    messages.push_back(line);
  }
  return messages;
}

}  // namespace lumaro::test
