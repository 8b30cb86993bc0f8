#pragma once

#include "core/base/guarded.h"
#include "core/store/history.h"
#include "core/store/settings.h"

namespace lumaro::store {

// What the store lock guards: the settings record and the history list.
struct StoreState {
  Config config;
  HistoryList history;
};

// The store lock and its state. Never held together with the downloads lock.
using Store = Guarded<StoreState>;

}  // namespace lumaro::store
