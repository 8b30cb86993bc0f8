#include "core/catalog/detail_cache.h"

namespace lumaro::catalog {

DetailCache::Entry DetailCache::get(const std::string& id) const {
  return entries_.with([&id](const auto& entries) -> Entry {
    auto it = entries.find(id);
    return it == entries.end() ? nullptr : it->second;
  });
}

void DetailCache::set(const std::string& id, Entry detail) {
  // The replaced record (if any) is released after the lock, outside the map work.
  Entry previous;
  entries_.with([&](auto& entries) {
    Entry& slot = entries[id];
    previous = std::move(slot);
    slot = std::move(detail);
  });
}

}  // namespace lumaro::catalog
