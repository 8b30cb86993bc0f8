/*
 * Counts open connections per host under one mutex and hands them out against that host's cap,
 * which is perHostCap_ unless lowerCap stored a lower one; acquire and acquireExtra add to the
 * count, release takes it back.
 */
#include "core/downloads/connection_budget.h"

#include <algorithm>

namespace lumaro::downloads {

int ConnectionBudget::capLocked(const std::string& host) const {
  auto lowered = loweredCaps_.find(host);
  return lowered == loweredCaps_.end() ? perHostCap_ : lowered->second;
}

int ConnectionBudget::acquire(const std::string& host, int wanted) {
  std::lock_guard lock(mutex_);
  int& used = inUse_[host];
  // The first connection is given even past the cap: with cap 16 and 16 open, acquire(host, 3)
  // still gives 1.
  int given = std::max(1, std::min(std::max(1, wanted), capLocked(host) - used));
  used += given;
  return given;
}

int ConnectionBudget::acquireExtra(const std::string& host, int wanted) {
  std::lock_guard lock(mutex_);
  int& used = inUse_[host];
  // Never past the cap: negative room clamps to 0.
  int given = std::clamp(capLocked(host) - used, 0, std::max(0, wanted));
  used += given;
  return given;
}

void ConnectionBudget::release(const std::string& host, int count) {
  std::lock_guard lock(mutex_);
  auto it = inUse_.find(host);
  if (it == inUse_.end()) return;
  it->second -= count;
  if (it->second <= 0) inUse_.erase(it);
}

void ConnectionBudget::lowerCap(const std::string& host) {
  std::lock_guard lock(mutex_);
  auto used = inUse_.find(host);
  int open = used == inUse_.end() ? 1 : used->second;
  // The min keeps a cap from ever rising; with 5 open it becomes 4, with none open 1.
  loweredCaps_[host] = std::max(1, std::min(capLocked(host), open - 1));
}

int ConnectionBudget::inUse(const std::string& host) const {
  std::lock_guard lock(mutex_);
  auto it = inUse_.find(host);
  return it == inUse_.end() ? 0 : it->second;
}

int ConnectionBudget::cap(const std::string& host) const {
  std::lock_guard lock(mutex_);
  return capLocked(host);
}

}  // namespace lumaro::downloads
