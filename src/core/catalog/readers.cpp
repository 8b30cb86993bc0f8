#include "core/catalog/dispatch.h"

namespace lumaro::catalog {

const SiteReaders& defaultReaders() {
  static const SiteReaders readers{};
  return readers;
}

}  // namespace lumaro::catalog
