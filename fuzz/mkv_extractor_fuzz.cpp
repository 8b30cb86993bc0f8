// Fuzzes the Matroska subtitle extractor: any byte stream must end in a result or an error,
// without a crash, a leak or an allocation beyond the reader's limits.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_target.h"

#include "bridge/answers.h"
#include "core/subtitles/mkv_extractor.h"

LUMARO_FUZZ_TARGET(mkv_extractor) {
  using namespace lumaro::subtitles;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks how the stream is cut into reads, so refills at every offset are tried.
  std::size_t maxChunk = size == 0 ? 1 : 1 + data[0] % 64;
  MemorySource source(bytes, maxChunk);
  mkvExtractor extractor;
  auto report = [&](bool final) {
    (void)lumaro::bridge::extractionSnapshotJSON(extractor.snapshot(final));
  };
  auto result = extractor.run({}, source, report);
  if (!result) report(true);  // what a failed run reports
  return 0;
}
