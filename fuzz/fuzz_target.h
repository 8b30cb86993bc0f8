#pragma once

// One entry point per fuzz target, built two ways from the same source:
//  - in the fuzz build, as libFuzzer's LLVMFuzzerTestOneInput;
//  - in the test suite (LUMARO_FUZZ_REPLAY), as a test that runs every file of the target's
//    committed corpus (fuzz/corpus/<name>_fuzz) through it, so the sanitizer builds of the
//    tests replay the seeds and every kept crasher on each run.
//
//   LUMARO_FUZZ_TARGET(html_parse) {  // data, size
//     ...
//     LUMARO_FUZZ_CHECK(answer.is_array());
//     return 0;
//   }

#include <cstddef>
#include <cstdint>

#if defined(LUMARO_FUZZ_REPLAY)

#include <gtest/gtest.h>

namespace lumaro::fuzz {

using FuzzEntry = int (*)(const std::uint8_t* data, std::size_t size);

// Runs every file of fuzz/corpus/<target> through `entry`, each as its own scoped trace.
void replayCorpus(const char* target, FuzzEntry entry);

inline void check(bool holds, const char* what, const char* file, int line) {
  if (!holds) ADD_FAILURE_AT(file, line) << "fuzz check failed: " << what;
}

}  // namespace lumaro::fuzz

#define LUMARO_FUZZ_TARGET(name)                                        \
  static int name##FuzzOne(const std::uint8_t* data, std::size_t size); \
  TEST(FuzzCorpusReplay, name) {                                        \
    ::lumaro::fuzz::replayCorpus(#name "_fuzz", &name##FuzzOne);        \
  }                                                                     \
  static int name##FuzzOne(const std::uint8_t* data, std::size_t size)

#else

#include <cstdio>

namespace lumaro::fuzz {

inline void check(bool holds, const char* what, const char* file, int line) {
  if (holds) return;
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
  __builtin_trap();
}

}  // namespace lumaro::fuzz

#define LUMARO_FUZZ_TARGET(name) \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)

#endif

// A property every input must keep; a broken one is a finding.
#define LUMARO_FUZZ_CHECK(condition) \
  ::lumaro::fuzz::check(static_cast<bool>(condition), #condition, __FILE__, __LINE__)
