#pragma once

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

namespace lumaro::test {

// The seed of a randomised fault test: LUMARO_FAULT_SEED when set (to replay a failing run),
// else a fresh one. It is printed so any run can be repeated.
inline std::uint32_t faultSeed(const char* testName) {
  std::uint32_t seed = 0;
  if (const char* given = std::getenv("LUMARO_FAULT_SEED"); given != nullptr && *given != '\0') {
    seed = static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
  } else {
    seed = std::random_device{}();
  }
  std::cout << testName << ": seed " << seed << " (replay with LUMARO_FAULT_SEED=" << seed << ")"
            << std::endl;
  return seed;
}

}  // namespace lumaro::test
