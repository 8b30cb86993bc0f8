// lumaro-demo-site: serves the demo catalogue on loopback until it is interrupted.
//
//   lumaro-demo-site [--cache DIR] [--env-file FILE] [--rate-limit BYTES_PER_SECOND]
//                    [--large-size MIB] [--latest-version V]
//
// It makes its media files on the first run (ffmpeg, mkvmerge) in the cache folder, starts the
// sites on free ports of 127.0.0.1 and prints the LUMARO_* assignments that point the program at
// them, one NAME=VALUE a line; with --env-file it also writes them as shell "export" lines (the
// file appears complete, once every site listens). SIGINT or SIGTERM stops it.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media.h"
#include "sites.h"

namespace {

namespace fs = std::filesystem;

fs::path defaultCache() {
  if (const char* dir = std::getenv("LUMARO_DEMO_CACHE"); dir && *dir) return dir;
  if (const char* dir = std::getenv("XDG_CACHE_HOME"); dir && *dir)
    return fs::path(dir) / "lumaro-demo";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".cache" / "lumaro-demo";
  return fs::temp_directory_path() / "lumaro-demo";
}

// Single-quoted for a POSIX shell.
std::string shellQuoted(const std::string& value) {
  std::string out = "'";
  for (char c : value)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool writeEnvFile(const fs::path& file,
                  const std::vector<std::pair<std::string, std::string>>& vars) {
  fs::path partial = file;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    for (const auto& [name, value] : vars)
      out << "export " << name << "=" << shellQuoted(value) << "\n";
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(partial, file, ec);
  return !ec;
}

bool parseCount(const char* text, std::size_t& out) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || value > (1ull << 40)) return false;
  out = static_cast<std::size_t>(value);
  return true;
}

int usage() {
  std::fprintf(
      stderr,
      "usage: lumaro-demo-site [--cache DIR] [--env-file FILE] [--rate-limit BYTES_PER_SECOND]\n"
      "                        [--large-size MIB] [--latest-version V]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path cache = defaultCache(), envFile;
  lumaro::demo::SiteOptions options;
  std::size_t largeMiB = 300;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return usage();
    const char* value = args[++i].c_str();
    if (a == "--cache") {
      cache = value;
    } else if (a == "--env-file") {
      envFile = value;
    } else if (a == "--rate-limit") {
      if (!parseCount(value, options.rateLimit)) return usage();
    } else if (a == "--large-size") {
      if (!parseCount(value, largeMiB) || largeMiB == 0 || largeMiB > 64 * 1024) return usage();
    } else if (a == "--latest-version") {
      options.latestVersion = value;
    } else {
      return usage();
    }
  }

  // Block the stop signals before any server thread starts, so only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  lumaro::demo::DemoMedia media;
  std::string error =
      lumaro::demo::prepareMedia(cache, static_cast<std::uintmax_t>(largeMiB) << 20, media);
  if (!error.empty()) {
    std::fprintf(stderr, "lumaro-demo-site: %s\n", error.c_str());
    return 1;
  }

  lumaro::demo::DemoSites sites(media, options);
  auto vars = sites.environment();
  for (const auto& [name, value] : vars)
    std::printf("%s=%s\n", name.c_str(), value.c_str());
  std::fflush(stdout);
  if (!envFile.empty() && !writeEnvFile(envFile, vars)) {
    std::fprintf(stderr, "lumaro-demo-site: cannot write %s\n", envFile.string().c_str());
    return 1;
  }
  std::fprintf(stderr,
               "lumaro-demo-site: serving the demo catalogue (media in %s); stop with Ctrl+C\n",
               cache.string().c_str());

  int received = 0;
  sigwait(&stopSignals, &received);
  if (!envFile.empty()) {
    std::error_code ec;
    fs::remove(envFile, ec);
  }
  return 0;
}
