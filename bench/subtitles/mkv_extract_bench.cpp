// Extracts the two text subtitle tracks of one large Matroska file with the subtitle extractor,
// with mkvextract and with ffmpeg, all reading the same local file in the same run, and prints
// the medians and the extractor's throughput as ratios of theirs and of a plain read of the
// file (lines starting "ROW|" feed scripts/bench). With the command-line driver given, the same
// file is then served by nginx on loopback and the live extraction over HTTP
// (`lumaro-cli vexExtractSubs URL ""` to its final snapshot) is timed against `curl` fetching
// the address and ffmpeg reading its subtitle streams from it. The file (audio and 720p video
// of at least BYTES, default 1 GiB, and two SubRip tracks of a cue a second) is built at start
// with ffmpeg from a one-minute clip repeated, and removed at the end.
//
//   mkv_extract_bench [--cli PATH_TO_LUMARO_CLI] [BYTES [RUNS]]     (RUNS default 5)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/answers.h"
#include "core/json/json.h"
#include "core/subtitles/byte_source.h"
#include "core/subtitles/mkv_extractor.h"
#include "loopback_nginx.h"

namespace {

using namespace lumaro;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string quoted(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

bool sh(const std::string& command) {
  int status = std::system(command.c_str());
  if (status != 0) std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
  return status == 0;
}

std::string srtTime(long ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld,%03ld", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

// Cues a second apart, as dense as the dialogue of a film, so the text blocks are many.
constexpr long kCueSpacingMs = 1000;
constexpr long kCueLengthMs = 800;

// A cue every second over the whole length, in a language of its own per track.
void writeSrt(const fs::path& path, long lengthMs, const std::string& words) {
  std::ofstream out(path, std::ios::binary);
  long n = 0;
  for (long start = 500; start + 3000 < lengthMs; start += kCueSpacingMs) {
    ++n;
    out << n << "\n"
        << srtTime(start) << " --> " << srtTime(start + kCueLengthMs) << "\n"
        << words << " " << n << "\nsecond line\n\n";
  }
}

long cueCount(long lengthMs) {
  long n = 0;
  for (long start = 500; start + 3000 < lengthMs; start += kCueSpacingMs)
    ++n;
  return n;
}

// Builds `file`, with its parts in `dir`: a one-minute 720p clip with audio at about 1 Mbit/s
// (the rate of a film's 720p release, so the frames are small and many), repeated until the
// audio and video reach `bytes`, and two SubRip tracks over the whole length. Answers its media
// length.
long buildFile(const fs::path& dir, const fs::path& file, std::uintmax_t bytes) {
  const fs::path clip = dir / "clip.mkv";
  if (!sh("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
          "testsrc2=size=1280x720:rate=25:duration=60 -f lavfi -i "
          "sine=frequency=440:duration=60:sample_rate=48000 -vf noise=alls=12:allf=t "
          "-c:v mpeg4 -b:v 1M -c:a mp2 -b:a 128k " +
          quoted(clip)))
    return -1;
  std::uintmax_t clipBytes = fs::file_size(clip);
  long repeats = static_cast<long>((bytes + clipBytes - 1) / clipBytes);
  {
    std::ofstream list(dir / "list.txt");
    for (long i = 0; i < repeats; ++i)
      list << "file " << quoted(clip) << "\n";
  }
  long lengthMs = repeats * 60'000;
  writeSrt(dir / "en.srt", lengthMs, "Hello, this is the English line");
  writeSrt(dir / "fa.srt", lengthMs, "سلام، این سطر فارسی است");
  if (!sh("ffmpeg -nostdin -hide_banner -loglevel error -y -f concat -safe 0 -i " +
          quoted(dir / "list.txt") + " -i " + quoted(dir / "en.srt") + " -i " +
          quoted(dir / "fa.srt") +
          " -map 0:v -map 0:a -map 1 -map 2 -c copy -c:s srt -metadata:s:s:0 language=eng "
          "-metadata:s:s:1 language=per " +
          quoted(file)))
    return -1;
  fs::remove(clip);
  return lengthMs;
}

double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads the whole file through a 1 MiB buffer and drops it: the floor for any extractor.
double plainRead(const fs::path& file) {
  auto start = Clock::now();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
  std::vector<char> buffer(1 << 20);
  std::uintmax_t total = 0;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get()))
    total += n;
  double s = seconds(start);
  if (total != fs::file_size(file)) std::fprintf(stderr, "short plain read\n");
  return s;
}

std::size_t countCues(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(" --> ", at)) != std::string::npos; ++at)
    ++n;
  return n;
}

// The text of a base64 data URI.
std::string dataURIText(const std::string& uri) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : uri.substr(uri.find(',') + 1)) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) break;
    bits = bits << 6 | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// Whether a snapshot's JSON is final and holds both tracks with every cue.
bool completeSnapshot(const std::string& json, long expectedCues) {
  auto snapshot = parseJSON(json);
  bool ok = snapshot && (*snapshot)["done"] == true && (*snapshot)["tracks"].size() == 2 &&
            (*snapshot)["vtt"].size() == 2;
  if (ok) {
    for (const auto& [track, uri] : (*snapshot)["vtt"].items())
      ok = ok &&
           countCues(dataURIText(uri.get<std::string>())) == static_cast<std::size_t>(expectedCues);
  }
  return ok;
}

// Our extractor over the local file; `ok` when both tracks came out with every cue.
double extractor(const fs::path& file, long expectedCues, bool& ok) {
  auto start = Clock::now();
  auto source = subtitles::FileSource::open(file);
  if (!source) {
    ok = false;
    return 0;
  }
  subtitles::mkvExtractor run;
  std::string final;
  auto result = run.run({}, **source, [&](bool last) {
    if (last) final = lumaro::bridge::extractionSnapshotJSON(run.snapshot(true));
  });
  double s = seconds(start);
  ok = result && completeSnapshot(final, expectedCues);
  return s;
}

double timed(const std::string& command) {
  auto start = Clock::now();
  if (!sh(command)) return -1;
  return seconds(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string lastLine(std::string text) {
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text.substr(text.rfind('\n') + 1);  // npos + 1 is the start
}

// The live extraction over HTTP against a plain fetch of the same address with curl and ffmpeg
// reading the subtitle streams from it, alternating, medians of `runs`. Answers false when a
// run failed.
bool compareOverHTTP(const std::string& cli, const fs::path& dir, long cues, int runs) {
  bench::LoopbackNginx server(dir);
  if (!server.running()) {
    std::fprintf(stderr, "nginx did not start (see %s/error.log)\n", dir.c_str());
    return false;
  }
  const std::string url = server.base() + "/big.mkv";
  const fs::path home = dir / "cli-home";
  const fs::path answers = dir / "answers.txt";
  fs::create_directories(home);
  std::string ours = "HOME=";
  ours.append(quoted(home)).append(" ").append(quoted(fs::path(cli))).append(" vexExtractSubs ");
  ours.append(url).append(" '' >").append(quoted(answers)).append(" 2>/dev/null");
  std::string curl = "curl -s -o /dev/null ";
  curl.append(url);
  std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -i ";
  ffmpeg.append(url).append(" -map 0:s -c copy -f null -");

  std::vector<double> oursSeconds, curlSeconds, ffmpegSeconds;
  for (int round = 0; round < runs; ++round) {
    oursSeconds.push_back(timed(ours));
    bool complete = completeSnapshot(lastLine(readAll(answers)), cues);
    curlSeconds.push_back(timed(curl));
    ffmpegSeconds.push_back(timed(ffmpeg));
    if (!complete || oursSeconds.back() < 0 || curlSeconds.back() < 0 || ffmpegSeconds.back() < 0) {
      std::fprintf(stderr, "a run over HTTP failed (ours complete %d)\n", complete);
      return false;
    }
  }
  double o = median(oursSeconds), c = median(curlSeconds), f = median(ffmpegSeconds);
  std::printf("over HTTP from nginx on loopback, medians of %d runs:\n", runs);
  std::printf("  lumaro-cli vexExtractSubs to the final snapshot: %7.3f s\n", o);
  std::printf("  curl -o /dev/null:                                %7.3f s\n", c);
  std::printf("  ffmpeg -map 0:s -c copy -f null:                  %7.3f s\n", f);
  std::printf("live extraction/curl time ratio:   %.2f (goal: at most 1.25)\n", o / c);
  std::printf("live extraction/ffmpeg time ratio: %.2f (goal: below 1)\n", o / f);
  std::printf("ROW|live extraction over HTTP vs curl fetch|%.3f s|%.3f s|%.2f|at most 1.25\n", o, c,
              o / c);
  std::printf("ROW|live extraction over HTTP vs ffmpeg|%.3f s|%.3f s|%.2f|below 1\n", o, f, o / f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string cli;
  if (args.size() >= 2 && args[0] == "--cli") {
    cli = fs::absolute(args[1]).string();
    args.erase(args.begin(), args.begin() + 2);
  }
  std::uintmax_t bytes = !args.empty() ? std::strtoull(args[0].c_str(), nullptr, 10) : 1ull << 30;
  int runs = args.size() > 1 ? std::atoi(args[1].c_str()) : 5;
  if (bytes == 0 || runs <= 0) {
    std::fprintf(stderr, "usage: mkv_extract_bench [--cli PATH] [BYTES [RUNS]]\n");
    return 2;
  }
  std::vector<const char*> tools = {"ffmpeg", "mkvextract"};
  if (!cli.empty()) tools.insert(tools.end(), {"nginx", "curl"});
  for (const char* tool : tools) {
    if (!sh(std::string("command -v ") + tool + " >/dev/null")) {
      std::fprintf(stderr, "%s is missing: run scripts/setup\n", tool);
      return 2;
    }
  }

  const fs::path dir = fs::temp_directory_path() / "lumaro-mkv-extract-bench";
  fs::remove_all(dir);
  fs::create_directories(dir / "www");
  std::printf("building the file...\n");
  std::fflush(stdout);
  const fs::path file = dir / "www" / "big.mkv";
  long lengthMs = buildFile(dir, file, bytes);
  if (lengthMs < 0) return 1;
  const long cues = cueCount(lengthMs);

  const std::string mkvextract = "mkvextract -q " + quoted(file) +
                                 " tracks 2:" + quoted(dir / "mkvextract-en.srt") +
                                 " 3:" + quoted(dir / "mkvextract-fa.srt");
  const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + quoted(file) +
                             " -map 0:s:0 -c copy " + quoted(dir / "ffmpeg-en.srt") +
                             " -map 0:s:1 -c copy " + quoted(dir / "ffmpeg-fa.srt");

  plainRead(file);  // into the page cache, so every reader below starts warm
  std::vector<double> plain, ours, mkv, ff;
  for (int round = 0; round < runs; ++round) {
    bool ok = false;
    plain.push_back(plainRead(file));
    ours.push_back(extractor(file, cues, ok));
    mkv.push_back(timed(mkvextract));
    ff.push_back(timed(ffmpeg));
    if (!ok || mkv.back() < 0 || ff.back() < 0) {
      std::fprintf(stderr, "an extraction failed (ours %d)\n", ok);
      return 1;
    }
  }
  for (const char* name :
       {"mkvextract-en.srt", "mkvextract-fa.srt", "ffmpeg-en.srt", "ffmpeg-fa.srt"}) {
    std::size_t got = countCues(readAll(dir / name));
    if (got != static_cast<std::size_t>(cues)) {
      std::fprintf(stderr, "%s holds %zu cues, expected %ld\n", name, got, cues);
      return 1;
    }
  }

  const double mib = static_cast<double>(fs::file_size(file)) / 1048576.0;
  double p = median(plain), o = median(ours), m = median(mkv), f = median(ff);
  std::printf("file: %.0f MiB, %ld min of 720p video and audio, 2 SubRip tracks of %ld cues\n", mib,
              lengthMs / 60000, cues);
  std::printf("medians of %d runs (page cache warm):\n", runs);
  std::printf("  plain read:  %7.3f s  %7.0f MiB/s\n", p, mib / p);
  std::printf("  extractor:   %7.3f s  %7.0f MiB/s\n", o, mib / o);
  std::printf("  mkvextract:  %7.3f s  %7.0f MiB/s\n", m, mib / m);
  std::printf("  ffmpeg:      %7.3f s  %7.0f MiB/s\n", f, mib / f);
  std::printf("extractor/mkvextract throughput ratio: %.2f (goal: above 1)\n", m / o);
  std::printf("extractor/ffmpeg throughput ratio:     %.2f (goal: above 1)\n", f / o);
  std::printf("extractor/plain read throughput ratio: %.2f (goal: close to 1)\n", p / o);
  std::printf("ROW|extraction throughput vs mkvextract|%.0f MiB/s|%.0f MiB/s|%.2f|above 1\n",
              mib / o, mib / m, m / o);
  std::printf("ROW|extraction throughput vs ffmpeg|%.0f MiB/s|%.0f MiB/s|%.2f|above 1\n", mib / o,
              mib / f, f / o);
  std::printf("ROW|extraction throughput vs plain read|%.0f MiB/s|%.0f MiB/s|%.2f|close to 1\n",
              mib / o, mib / p, p / o);
  bool comparedOverHTTP = cli.empty() || compareOverHTTP(cli, dir, cues, runs);
  fs::remove_all(dir);
  return comparedOverHTTP ? 0 : 1;
}
