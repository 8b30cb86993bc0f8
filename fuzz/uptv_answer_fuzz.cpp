// Arbitrary bytes as an answer of the content-attachment API: decode it, then pick a file for
// several wanted qualities. Nothing may crash; a pick is always one of the listed paths.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_target.h"

#include "core/catalog/uptv.h"

LUMARO_FUZZ_TARGET(uptv_answer) {
  using namespace lumaro::catalog;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto answer = decodeUptvAnswer(body);
  if (!answer) {
    LUMARO_FUZZ_CHECK(!answer.error().message.empty());
    return 0;
  }
  LUMARO_FUZZ_CHECK(!answer->noAttachments || answer->files.empty());
  for (long long wanted : {0LL, 1LL, 480LL, 720LL, 1080LL, -1LL, 9'223'372'036'854'775'807LL}) {
    std::string picked = pickUptvFile(answer->files, wanted);
    if (picked.empty()) continue;
    LUMARO_FUZZ_CHECK(std::any_of(answer->files.begin(), answer->files.end(),
                                  [&](const UptvFile& file) { return file.Path == picked; }));
  }
  return 0;
}
