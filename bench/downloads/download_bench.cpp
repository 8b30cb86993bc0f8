// Downloads one large file from a loopback server with the download engine and with curl, in
// the same run, and prints the engine's throughput as a ratio of curl's and its CPU time per GiB.
//
//   download_bench [BYTES]     (default 1 GiB; the file is made in memory at start)

#include <httplib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "core/app/app_context.h"
#include "core/downloads/engine.h"

namespace {

using namespace lumaro;
using Clock = std::chrono::steady_clock;

double threadCPUSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string makeBody(std::size_t size) {
  std::string block(1 << 20, '\0');
  std::mt19937 random(1);
  for (char& c : block)
    c = static_cast<char>(random());
  std::string body;
  body.reserve(size);
  while (body.size() < size)
    body.append(block, 0, std::min(block.size(), size - body.size()));
  return body;
}

struct Run {
  double seconds = 0;
  double cpuSeconds = 0;
  bool ok = false;
};

Run runEngine(app::AppContext& ctx, const std::string& url, const std::filesystem::path& target,
              std::size_t size) {
  downloads::DownloadItem item;
  item.ID = "bench000";
  item.Title = "bench";
  item.URL = url;
  item.Path = target.string();
  item.Status = downloads::kStatusDownloading;
  item.cancel = std::stop_source();
  ctx.downloads().with([&](auto& items) { items[item.ID] = item; });
  double cpu = threadCPUSeconds();
  auto start = Clock::now();
  downloads::doDownload(ctx, item.cancel.get_token(), {}, item, 0);
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpuSeconds = threadCPUSeconds() - cpu;
  std::error_code ec;
  run.ok = std::filesystem::file_size(target, ec) == size;
  std::filesystem::remove(target, ec);
  return run;
}

Run runCurl(const std::string& url, const std::filesystem::path& target, std::size_t size) {
  std::string command = "curl -s -o '" + target.string() + "' '" + url + "'";
  auto start = Clock::now();
  int status = std::system(command.c_str());
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::error_code ec;
  run.ok = status == 0 && std::filesystem::file_size(target, ec) == size;
  std::filesystem::remove(target, ec);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : (std::size_t{1} << 30);
  const std::string body = makeBody(size);

  httplib::Server server;
  server.Get("/big.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(body.data() + offset,
                                                 std::min<std::size_t>(length, 1 << 20));
                             });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";

  std::filesystem::path folder = std::filesystem::temp_directory_path() / "lumaro-download-bench";
  std::filesystem::create_directories(folder);
  app::AppOptions options;
  options.home = folder;
  options.logSink = [](std::string_view) {};
  app::AppContext ctx(options);

  // Alternate the two, best of three each, so neither gets a warmer cache.
  Run engine, curl;
  for (int round = 0; round < 3; ++round) {
    Run e = runEngine(ctx, url, folder / "engine.bin", size);
    Run c = runCurl(url, folder / "curl.bin", size);
    if (!e.ok || !c.ok) {
      std::fprintf(stderr, "a download did not complete (engine %d, curl %d)\n", e.ok, c.ok);
      server.stop();
      serving.join();
      return 1;
    }
    if (round == 0 || e.seconds < engine.seconds) engine = e;
    if (round == 0 || c.seconds < curl.seconds) curl = c;
  }
  server.stop();
  serving.join();
  std::filesystem::remove_all(folder);

  const double mib = static_cast<double>(size) / 1048576.0;
  const double gib = static_cast<double>(size) / 1073741824.0;
  std::printf("file: %.0f MiB from loopback\n", mib);
  std::printf("engine: %.1f MiB/s (%.3f s), CPU %.3f s per GiB\n", mib / engine.seconds,
              engine.seconds, engine.cpuSeconds / gib);
  std::printf("curl:   %.1f MiB/s (%.3f s)\n", mib / curl.seconds, curl.seconds);
  std::printf("engine/curl throughput ratio: %.3f (goal: at least 0.95)\n",
              curl.seconds / engine.seconds);
  return 0;
}
