// Arbitrary bytes as the update page and as an answer of the catalogue API: read the version
// from each and compare it with ours. Nothing may crash; versions come back trimmed, and the
// comparison is a consistent order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_target.h"

#include "core/base/version.h"
#include "core/update/update_check.h"

namespace {

bool isBlank(char c) {
  return std::string_view(" \t\r\n\f\v").find(c) != std::string_view::npos;
}

bool isTrimmed(std::string_view text) {
  return text.empty() || (!isBlank(text.front()) && !isBlank(text.back()));
}

void checkOrder(std::string_view a, std::string_view b) {
  using lumaro::update::compareVersions;
  int forward = compareVersions(a, b);
  LUMARO_FUZZ_CHECK(forward >= -1 && forward <= 1);
  LUMARO_FUZZ_CHECK(compareVersions(b, a) == -forward);
  LUMARO_FUZZ_CHECK(compareVersions(a, a) == 0);
}

}  // namespace

LUMARO_FUZZ_TARGET(update_answer) {
  using namespace lumaro;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string fromPage = update::versionInPage(body);
  LUMARO_FUZZ_CHECK(isTrimmed(fromPage));
  checkOrder(fromPage, base::kProgramVersion);

  auto fromAPI = update::versionInCatalogue(body);
  if (!fromAPI) {
    LUMARO_FUZZ_CHECK(fromAPI.error().message.starts_with("update check: "));
    return 0;
  }
  LUMARO_FUZZ_CHECK(!fromAPI->empty() && isTrimmed(*fromAPI));
  checkOrder(*fromAPI, base::kProgramVersion);
  checkOrder(*fromAPI, fromPage);
  // The raw text as a version too: parts of any shape must compare without failing.
  checkOrder(body.substr(0, 64), *fromAPI);
  return 0;
}
