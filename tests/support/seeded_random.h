#pragma once

#include <cstddef>
#include <cstdint>

namespace lumaro::test {

// A small generator with a fixed seed, so a randomized test draws the same cases every run
// and a failure names a case that comes back.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint32_t seed) : state_(seed) {}

  // A number from 0 up to `bound` (excluded; `bound` must be positive).
  std::size_t below(std::size_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<std::size_t>(state_ >> 8) % bound;
  }

 private:
  std::uint32_t state_;
};

}  // namespace lumaro::test
