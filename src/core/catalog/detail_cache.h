#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/base/guarded.h"
#include "core/catalog/records.h"

namespace lumaro::catalog {

// Title records already read, by identifier, for the life of the process. A record is complete
// before it is stored and never changes afterwards, so every reader shares the same copy; the
// lock (the detail-cache lock) is held for one map read or write only, never during a page read.
class DetailCache {
 public:
  using Entry = std::shared_ptr<const Detail>;

  // The stored record, or null when the identifier was never stored.
  Entry get(const std::string& id) const;
  // Stores the record, replacing an earlier one under the same identifier.
  void set(const std::string& id, Entry detail);

 private:
  Guarded<std::map<std::string, Entry>> entries_;
};

}  // namespace lumaro::catalog
