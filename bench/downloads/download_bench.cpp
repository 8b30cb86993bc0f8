// Downloads one large file served by nginx on loopback with the download engine (at its default
// connection count), with curl and with aria2c, alternating, and prints the medians of the
// throughput and CPU time per GiB of each and the engine's ratios. Then a 48 MiB file from a
// location that caps each connection at 2 MiB/s: the engine on one connection, on eight, and
// aria2c with eight. Then, with the command-line driver given, the resident memory of the native
// process idle, with 10 single-connection downloads and with 10 segmented downloads running
// against a rate-limited location (each download from its own loopback address, so the
// per-host connection cap does not make later ones single). Lines starting "ROW|" feed
// scripts/bench.
//
//   download_bench [--cli PATH_TO_LUMARO_CLI] [BYTES [RUNS]]     (default 1 GiB, 5 runs)
//
// nginx runs with a configuration of its own in a temporary folder, on a free loopback port,
// and is stopped by its process id at the end.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/app/app_context.h"
#include "core/downloads/engine.h"
#include "core/json/json.h"
#include "core/store/settings.h"
#include "core/store/store_state.h"
#include "loopback_nginx.h"

namespace {

using namespace lumaro;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The file of the capped comparison: 24 s on one connection at 2 MiB/s.
constexpr std::uintmax_t kCappedMiB = 48;

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double processCPUSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

using bench::spawn;

struct Run {
  double seconds = 0;
  double cpuSeconds = 0;
  bool ok = false;
};

// A peer program downloading to `target`: wall time and the child's CPU time.
Run runProgram(const std::vector<std::string>& words, const fs::path& target, std::uintmax_t size) {
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = spawn(words, &quiet);
  posix_spawn_file_actions_destroy(&quiet);
  Run run;
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    std::error_code ec;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::file_size(target, ec) == size;
  }
  std::error_code ec;
  fs::remove(target, ec);
  return run;
}

Run runEngine(app::AppContext& ctx, const std::string& url, const fs::path& target,
              std::uintmax_t size, int connections) {
  ctx.store().with(
      [&](store::StoreState& state) { state.config.connectionsPerDownload = connections; });
  downloads::DownloadItem item;
  item.ID = "bench000";
  item.Title = "bench";
  item.URL = url;
  item.Path = target.string();
  item.Status = downloads::kStatusDownloading;
  item.cancel = std::stop_source();
  ctx.downloads().with([&](auto& items) { items[item.ID] = item; });
  double cpu = processCPUSeconds();
  auto start = Clock::now();
  downloads::doDownload(ctx.downloadServices(), item.cancel.get_token(), {}, item, 0);
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpuSeconds = processCPUSeconds() - cpu;
  ctx.downloads().with([&](auto& items) { items.erase(item.ID); });
  std::error_code ec;
  run.ok = fs::file_size(target, ec) == size;
  fs::remove(target, ec);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The rate-limited files are episodes, so each download gets a file name of its own (a start
// whose name is already downloading is refused).
std::string episodeFile(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "Bench.Show.S01E%02d.720p.mkv", i + 1);
  return name;
}

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The command-line driver as the native process, with `connections` per download in its
// settings: resident memory after start-up, and the peak with 10 downloads running against the
// rate-limited location, download i from 127.0.0.(i+1). Answers false when it cannot tell.
bool measureMemory(const std::string& cli, const fs::path& dir, int port, int connections,
                   long& idleKiB, long& busyKiB, int& running) {
  std::string homeName = "cli-home-";
  homeName += std::to_string(connections);
  const fs::path home = dir / homeName;
  fs::create_directories(home);
  {
    std::ofstream settings(home / ".lumaro_config.json");
    settings << "{\"connections_per_download\": " << connections << "}";
  }
  std::vector<std::string> envText = {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
  // Every site address points at a closed loopback port: nothing leaves the machine.
  for (const char* name :
       {"LUMARO_F2M_BASE", "LUMARO_IRAN_BASE", "LUMARO_ANIME_BASE", "LUMARO_ANIME_DIR_HOST",
        "LUMARO_UPTV_DOWNLOAD_HOST", "LUMARO_ATTACHMENT_API_BASE", "LUMARO_UPDATE_SITE_BASE"})
    envText.push_back(std::string(name) + "=http://127.0.0.1:9");
  std::vector<char*> env;
  for (auto& e : envText)
    env.push_back(e.data());
  env.push_back(nullptr);

  int input[2], output[2];
  if (pipe(input) != 0 || pipe(output) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  pid_t pid = spawn({cli, "--session"}, &actions, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  if (pid <= 0) return false;
  std::FILE* to = fdopen(input[1], "w");
  std::FILE* from = fdopen(output[0], "r");
  auto call = [&](const std::string& line) {
    std::fprintf(to, "%s\n", line.c_str());
    std::fflush(to);
    char* answer = nullptr;
    std::size_t capacity = 0;
    std::string text;
    if (getline(&answer, &capacity, from) > 0) text = answer;
    std::free(answer);
    return text;
  };

  call(R"(["vexInit"])");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  idleKiB = residentKiB(pid);
  for (int i = 0; i < 10; ++i) {
    std::string slowURL = "http://127.0.0.";
    slowURL += std::to_string(i + 1);
    slowURL += ':';
    slowURL += std::to_string(port);
    slowURL += "/slow/";
    call(R"(["vexDownloadAction","start","bench-)" + std::to_string(i) + R"(",")" + slowURL +
         episodeFile(i) + R"("])");
  }
  // The peak over a few seconds of transfer.
  busyKiB = 0;
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    busyKiB = std::max(busyKiB, residentKiB(pid));
  }
  running = 0;
  if (auto list = parseJSON(call(R"(["vexDownloads"])")); list && list->is_array()) {
    for (const auto& item : *list)
      running += item.value("status", "") == "downloading" && item.value("is_active", false);
  }
  kill(pid, SIGTERM);
  std::fclose(to);
  std::fclose(from);
  int status = 0;
  waitpid(pid, &status, 0);
  return idleKiB > 0 && busyKiB > 0;
}

void row(const std::string& what, const std::string& ours, const std::string& peer, double ratio,
         const char* target) {
  std::printf("ROW|%s|%s|%s|%.2f|%s\n", what.c_str(), ours.c_str(), peer.c_str(), ratio, target);
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string cli;
  if (args.size() >= 2 && args[0] == "--cli") {
    cli = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  std::uintmax_t size = !args.empty() ? std::strtoull(args[0].c_str(), nullptr, 10) : 1ull << 30;
  int runs = args.size() > 1 ? std::atoi(args[1].c_str()) : 5;
  if (size == 0 || runs <= 0) {
    std::fprintf(stderr, "usage: download_bench [--cli PATH] [BYTES [RUNS]]\n");
    return 2;
  }

  const fs::path dir =
      fs::temp_directory_path() / ("lumaro-download-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "www" / "slow");
  fs::create_directories(dir / "www" / "capped");
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "temp");
  {
    std::vector<char> block(1 << 20);
    std::mt19937 random(1);
    for (char& c : block)
      c = static_cast<char>(random());
    std::ofstream out(dir / "www" / "big.bin", std::ios::binary);
    for (std::uintmax_t written = 0; written < size; written += block.size())
      out.write(block.data(), static_cast<std::streamsize>(
                                  std::min<std::uintmax_t>(block.size(), size - written)));
    for (int i = 0; i < 10; ++i) {
      std::ofstream slow(dir / "www" / "slow" / episodeFile(i), std::ios::binary);
      for (int mib = 0; mib < 64; ++mib)
        slow.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    std::ofstream capped(dir / "www" / "capped" / "capped.bin", std::ios::binary);
    for (std::uintmax_t mib = 0; mib < kCappedMiB; ++mib)
      capped.write(block.data(), static_cast<std::streamsize>(block.size()));
  }

  const std::string d = dir.string();
  std::optional<bench::LoopbackNginx> server;
  // One address per download of the memory measurement, so each has a host of its own.
  server.emplace(dir,
                 "    location /slow/ { limit_rate 256k; }\n"
                 "    location /capped/ { limit_rate 2m; }\n",
                 10);
  auto stopServer = [&] { server.reset(); };
  const int port = server->port();
  if (!server->running()) {
    std::fprintf(stderr, "nginx did not start (see %s/error.log)\n", d.c_str());
    stopServer();
    return 1;
  }
  const std::string base = server->base();
  const std::string url = base + "/big.bin";

  app::AppOptions options;
  options.home = dir / "home";
  options.logSink = [](std::string_view) {};
  app::AppContext ctx(options);

  // Alternated, so no program always meets a warmer cache.
  std::vector<double> engineSeconds, engineCPU, curlSeconds, curlCPU, ariaSeconds, ariaCPU;
  const fs::path out = dir / "out";
  for (int round = 0; round < runs; ++round) {
    Run e = runEngine(ctx, url, out / "engine.bin", size, store::kConnectionsDefault);
    Run c =
        runProgram({"curl", "-s", "-o", (out / "curl.bin").string(), url}, out / "curl.bin", size);
    Run a = runProgram({"aria2c", "--quiet=true", "--allow-overwrite=true",
                        "--auto-file-renaming=false", "--file-allocation=none", "--split=1",
                        "--max-connection-per-server=1", "-d", out.string(), "-o", "aria.bin", url},
                       out / "aria.bin", size);
    if (!e.ok || !c.ok || !a.ok) {
      std::fprintf(stderr, "a download did not complete (engine %d, curl %d, aria2c %d)\n", e.ok,
                   c.ok, a.ok);
      stopServer();
      return 1;
    }
    engineSeconds.push_back(e.seconds);
    engineCPU.push_back(e.cpuSeconds);
    curlSeconds.push_back(c.seconds);
    curlCPU.push_back(c.cpuSeconds);
    ariaSeconds.push_back(a.seconds);
    ariaCPU.push_back(a.cpuSeconds);
  }

  // The capped location: one connection against eight, and aria2c with eight.
  const std::uintmax_t cappedSize = kCappedMiB << 20;
  const std::string cappedURL = base + "/capped/capped.bin";
  std::vector<double> oneSeconds, eightSeconds, ariaEightSeconds;
  for (int round = 0; round < runs; ++round) {
    // One connection at 2 MiB/s takes 24 s: measured once, it varies least.
    Run one =
        round == 0 ? runEngine(ctx, cappedURL, out / "one.bin", cappedSize, 1) : Run{0, 0, true};
    Run eight = runEngine(ctx, cappedURL, out / "eight.bin", cappedSize, 8);
    // aria2c's default smallest piece (20 MiB) would give it only three connections here.
    Run aria = runProgram({"aria2c", "--quiet=true", "--allow-overwrite=true",
                           "--auto-file-renaming=false", "--file-allocation=none", "-x8", "-s8",
                           "-k1M", "-d", out.string(), "-o", "aria8.bin", cappedURL},
                          out / "aria8.bin", cappedSize);
    if (!one.ok || !eight.ok || !aria.ok) {
      std::fprintf(stderr, "a capped download did not complete (one %d, eight %d, aria2c %d)\n",
                   one.ok, eight.ok, aria.ok);
      stopServer();
      return 1;
    }
    if (round == 0) oneSeconds.push_back(one.seconds);
    eightSeconds.push_back(eight.seconds);
    ariaEightSeconds.push_back(aria.seconds);
  }

  long idleKiB = 0, singleKiB = 0, segmentedKiB = 0, unusedIdle = 0;
  int singleRunning = 0, segmentedRunning = 0;
  bool memory = !cli.empty() &&
                measureMemory(cli, dir, port, 1, idleKiB, singleKiB, singleRunning) &&
                measureMemory(cli, dir, port, store::kConnectionsDefault, unusedIdle, segmentedKiB,
                              segmentedRunning);
  stopServer();
  fs::remove_all(dir);

  const double mib = static_cast<double>(size) / 1048576.0;
  const double gib = static_cast<double>(size) / 1073741824.0;
  double es = median(engineSeconds), cs = median(curlSeconds), as = median(ariaSeconds);
  double ec = median(engineCPU) / gib, cc = median(curlCPU) / gib, ac = median(ariaCPU) / gib;
  std::printf("file: %.0f MiB served by nginx on loopback; medians of %d runs\n", mib, runs);
  std::printf("  engine:  %7.0f MiB/s  CPU %.3f s per GiB\n", mib / es, ec);
  std::printf("  curl:    %7.0f MiB/s  CPU %.3f s per GiB\n", mib / cs, cc);
  std::printf("  aria2c:  %7.0f MiB/s  CPU %.3f s per GiB\n", mib / as, ac);
  row("download throughput vs curl (default 4 conn.)", format("%.0f MiB/s", mib / es),
      format("%.0f MiB/s", mib / cs), cs / es, "at least 0.95");
  row("download throughput vs aria2c", format("%.0f MiB/s", mib / es),
      format("%.0f MiB/s", mib / as), as / es, "(higher is better)");
  row("download CPU per GiB vs curl", format("%.3f s", ec), format("%.3f s", cc), ec / cc,
      "(lower is better)");
  row("download CPU per GiB vs aria2c", format("%.3f s", ec), format("%.3f s", ac), ec / ac,
      "(lower is better)");
  const double cappedMiB = static_cast<double>(kCappedMiB);
  double one = median(oneSeconds), eight = median(eightSeconds),
         ariaEight = median(ariaEightSeconds);
  std::printf("capped file: %.0f MiB at 2 MiB/s per connection; medians of %d runs\n", cappedMiB,
              runs);
  std::printf("  engine, 1 connection:   %6.1f MiB/s\n", cappedMiB / one);
  std::printf("  engine, 8 connections:  %6.1f MiB/s\n", cappedMiB / eight);
  std::printf("  aria2c -x8 -s8 -k1M:    %6.1f MiB/s\n", cappedMiB / ariaEight);
  row("capped 2 MiB/s: 8 connections vs 1", format("%.1f MiB/s", cappedMiB / eight),
      format("%.1f MiB/s", cappedMiB / one), one / eight, "at least 7");
  row("capped 2 MiB/s: 8 connections vs aria2c -x8", format("%.1f MiB/s", cappedMiB / eight),
      format("%.1f MiB/s", cappedMiB / ariaEight), ariaEight / eight, "at least 0.95");
  if (memory) {
    std::printf(
        "native process (lumaro-cli): resident %ld KiB idle, %ld KiB with %d single downloads, "
        "%ld KiB with %d segmented downloads running\n",
        idleKiB, singleKiB, singleRunning, segmentedKiB, segmentedRunning);
    row("resident memory, 10 single vs idle", format("%.1f MiB", singleKiB / 1024.0),
        format("%.1f MiB", idleKiB / 1024.0), static_cast<double>(singleKiB) / idleKiB,
        singleRunning == 10 ? "(10 running)" : "(not all 10 ran)");
    row("resident memory, 10 segmented vs 10 single", format("%.1f MiB", segmentedKiB / 1024.0),
        format("%.1f MiB", singleKiB / 1024.0), static_cast<double>(segmentedKiB) / singleKiB,
        segmentedRunning == 10 ? "at most 2" : "at most 2 (not all 10 ran)");
  } else if (!cli.empty()) {
    std::fprintf(stderr, "the memory of the command-line driver could not be measured\n");
  }
  return 0;
}
