#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

  // A text shorter than `lengthBelow` bytes, each drawn from `alphabet`.
  std::string textOf(std::string_view alphabet, std::size_t lengthBelow) {
    std::string text(below(lengthBelow), ' ');
    for (char& c : text)
      c = alphabet[below(alphabet.size())];
    return text;
  }

  // Fewer than `countBelow` pieces, each drawn from `pieces`, one after the other.
  std::string joined(const std::vector<std::string>& pieces, std::size_t countBelow) {
    std::string text;
    for (std::size_t n = below(countBelow); n > 0; --n)
      text += pieces[below(pieces.size())];
    return text;
  }

 private:
  std::uint32_t state_;
};

}  // namespace lumaro::test
