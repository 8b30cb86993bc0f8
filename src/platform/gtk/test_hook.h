#pragma once

#include <chrono>

#include "bridge/bridge.h"
#include "platform/gtk/gtk_host.h"

namespace lumaro::platform::gtk {

// Test builds only. When LUMARO_TEST_SCRIPT names JavaScript files (separated by ':'), they run
// in the page once it has loaded, with one extra global, __lumaroTest(command, ...args), that
// reports results, ends the program with an exit code, writes screenshots, reads the window's
// geometry, moves and presses the pointer, reads files below the home folder, answers the file
// dialog, records what would be opened with the default application, starts test-only
// tasks, serves an outside site on loopback and offers a link to drag onto the window. The time
// from `started` to the page's first script is printed.
void installTestHook(GtkHost& host, bridge::CallEnv env,
                     std::chrono::steady_clock::time_point started);

}  // namespace lumaro::platform::gtk
