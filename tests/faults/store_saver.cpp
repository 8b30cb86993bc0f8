// Test helper for the kill test: saves the settings, the download history and the favourites
// in an endless loop through the program's own store functions. Each round is a new generation
// of all three files, written so that a checker can tell a whole generation from a torn one.
// It first loads what the files hold and carries on after that generation, as the program would
// after a crash. Writes one byte to standard output once it is saving.
//
//   lumaro_store_saver HOME
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/app/app_context.h"
#include "core/store/favorites.h"
#include "core/store/history.h"
#include "core/store/settings.h"
#include "faults/store_generation.h"

using namespace lumaro;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lumaro_store_saver HOME\n");
    return 2;
  }
  app::AppOptions options;
  options.home = argv[1];
  options.logSink = [](std::string_view) {};
  app::AppContext ctx(std::move(options));
  ctx.loadStores();

  long long generation =
      ctx.store().with([](const store::StoreState& s) { return test::generationOf(s.config); });
  if (::write(STDOUT_FILENO, "r", 1) != 1) return 1;
  for (;;) {
    ++generation;
    test::fillGeneration(ctx, generation);
    (void)store::saveConfig(ctx.store(), ctx.writers().config).wait();
    (void)store::saveHistory(ctx.store(), ctx.writers().history).wait();
    (void)store::saveFavorites(ctx.favorites(), ctx.writers().favorites).wait();
  }
}
