#include "core/catalog/patterns.h"

namespace lumaro::catalog {

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

}  // namespace lumaro::catalog
