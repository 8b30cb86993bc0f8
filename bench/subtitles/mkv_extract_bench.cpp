// Extracts the two text subtitle tracks of one large Matroska file with the subtitle extractor,
// with mkvextract and with ffmpeg, all reading the same local file in the same run, and prints
// the medians and the extractor's throughput as ratios of theirs and of a plain read of the
// file (lines starting "ROW|" feed scripts/bench). The file (audio and video of at least
// BYTES, default 1 GiB, and two SubRip tracks) is built at start with ffmpeg from a one-minute
// clip repeated, and removed at the end.
//
//   mkv_extract_bench [BYTES [RUNS]]     (RUNS default 5)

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

// A cue every four seconds over the whole length, in a language of its own per track.
void writeSrt(const fs::path& path, long lengthMs, const std::string& words) {
  std::ofstream out(path, std::ios::binary);
  long n = 0;
  for (long start = 500; start + 3000 < lengthMs; start += 4000) {
    ++n;
    out << n << "\n"
        << srtTime(start) << " --> " << srtTime(start + 2500) << "\n"
        << words << " " << n << "\nsecond line\n\n";
  }
}

long cueCount(long lengthMs) {
  long n = 0;
  for (long start = 500; start + 3000 < lengthMs; start += 4000)
    ++n;
  return n;
}

// Builds big.mkv in `dir`: a one-minute 720p clip with audio, repeated until the audio and
// video reach `bytes`, and two SubRip tracks over the whole length. Answers its media length.
long buildFile(const fs::path& dir, std::uintmax_t bytes) {
  const fs::path clip = dir / "clip.mkv";
  if (!sh("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
          "testsrc2=size=1280x720:rate=25:duration=60 -f lavfi -i "
          "sine=frequency=440:duration=60:sample_rate=48000 -vf noise=alls=12:allf=t "
          "-c:v mpeg4 -b:v 8M -c:a mp2 -b:a 192k " +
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
          quoted(dir / "big.mkv")))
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
  auto snapshot = parseJSON(final);
  ok = result && snapshot && (*snapshot)["tracks"].size() == 2 && (*snapshot)["vtt"].size() == 2;
  if (ok) {
    for (const auto& [track, uri] : (*snapshot)["vtt"].items())
      ok = ok &&
           countCues(dataURIText(uri.get<std::string>())) == static_cast<std::size_t>(expectedCues);
  }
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

}  // namespace

int main(int argc, char** argv) {
  std::uintmax_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : (1ull << 30);
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (bytes == 0 || runs <= 0) {
    std::fprintf(stderr, "usage: mkv_extract_bench [BYTES [RUNS]]\n");
    return 2;
  }
  for (const char* tool : {"ffmpeg", "mkvextract"}) {
    if (!sh(std::string("command -v ") + tool + " >/dev/null")) {
      std::fprintf(stderr, "%s is missing: run scripts/setup\n", tool);
      return 2;
    }
  }

  const fs::path dir = fs::temp_directory_path() / "lumaro-mkv-extract-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::printf("building the file...\n");
  std::fflush(stdout);
  long lengthMs = buildFile(dir, bytes);
  if (lengthMs < 0) return 1;
  const fs::path file = dir / "big.mkv";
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
  fs::remove_all(dir);
  return 0;
}
