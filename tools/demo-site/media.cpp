#include "media.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

extern char** environ;

namespace lumaro::demo {

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 12;

// Runs a program with its arguments (no shell); true when it exits with 0.
bool runTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string srtTime(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

void writeSubtitles(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary);
  int cue = 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int from = static_cast<int>(i) * 2000 + 300, to = from + 1700;
    out << cue++ << "\n" << srtTime(from) << " --> " << srtTime(to) << "\n" << lines[i] << "\n\n";
  }
}

// The video and sound every demo file starts from: a moving test card and a tone.
std::vector<std::string> sourceArgs() {
  std::string seconds = std::to_string(kSeconds);
  return {"ffmpeg",   "-y",      "-v",       "error",
          "-f",       "lavfi",   "-i",       "testsrc2=size=640x360:rate=25:duration=" + seconds,
          "-f",       "lavfi",   "-i",       "sine=frequency=330:beep_factor=4:duration=" + seconds,
          "-c:v",     "libx264", "-preset",  "veryfast",
          "-pix_fmt", "yuv420p", "-c:a",     "aac",
          "-b:a",     "96k",     "-shortest"};
}

// The Matroska demo is a dubbed film: the same test card with the tone above as its original
// English sound and a higher tone as its Persian dub, so the player has two sound tracks.
std::vector<std::string> dubbedSourceArgs() {
  std::string seconds = std::to_string(kSeconds);
  return {"ffmpeg",
          "-y",
          "-v",
          "error",
          "-f",
          "lavfi",
          "-i",
          "testsrc2=size=640x360:rate=25:duration=" + seconds,
          "-f",
          "lavfi",
          "-i",
          "sine=frequency=330:beep_factor=4:duration=" + seconds,
          "-f",
          "lavfi",
          "-i",
          "sine=frequency=550:beep_factor=2:duration=" + seconds,
          "-map",
          "0:v",
          "-map",
          "1:a",
          "-map",
          "2:a",
          "-c:v",
          "libx264",
          "-preset",
          "veryfast",
          "-pix_fmt",
          "yuv420p",
          "-c:a",
          "aac",
          "-b:a",
          "96k",
          "-metadata:s:a:0",
          "language=eng",
          "-metadata:s:a:0",
          "title=English",
          "-metadata:s:a:1",
          "language=per",
          "-metadata:s:a:1",
          "title=Persian",
          "-shortest"};
}

// A name of this process's own beside `path`: two demo sites making the same media at once (the
// tests start several on a fresh checkout) never write or remove each other's files.
fs::path ownName(const fs::path& path, std::string_view ending) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely about chains of string additions.
  std::string name = path.filename().string();
  name += '.';
  name += std::to_string(::getpid());
  name += ending;
  return path.parent_path() / name;
}

// Makes `target` through a temporary name so an interrupted run never leaves half a file.
template <typename Make>
std::string makeOnce(const fs::path& target, Make make) {
  std::error_code ec;
  if (fs::is_regular_file(target, ec) && fs::file_size(target, ec) > 0) return {};
  const fs::path partial = ownName(target, ".part");
  fs::remove(partial, ec);
  if (!make(partial)) {
    fs::remove(partial, ec);
    return "could not make " + target.string();
  }
  fs::rename(partial, target, ec);
  return ec ? "could not make " + target.string() + ": " + ec.message() : std::string{};
}

}  // namespace

std::string prepareMedia(const fs::path& folder, std::uintmax_t bigSize, DemoMedia& media) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return "cannot make the media folder " + folder.string() + ": " + ec.message();
  media.mp4 = folder / "demo.mp4";
  // Named after its content: a media cache made before the second sound track makes it anew.
  media.mkv = folder / "demo-dubbed.mkv";
  media.big = folder / ("demo-large-" + std::to_string(bigSize) + ".bin");

  std::string error = makeOnce(media.mp4, [](const fs::path& out) {
    auto args = sourceArgs();
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4", out.string()});
    return runTool(args);
  });
  if (!error.empty()) return error + " (is ffmpeg installed? scripts/setup installs it)";

  error = makeOnce(media.mkv, [&folder](const fs::path& out) {
    const fs::path video = ownName(folder / "demo-video", ".mkv"),
                   english = ownName(folder / "demo", ".en.srt"),
                   persian = ownName(folder / "demo", ".fa.srt");
    auto args = dubbedSourceArgs();
    args.insert(args.end(), {"-f", "matroska", video.string()});
    if (!runTool(args)) return false;
    writeSubtitles(english, {"Welcome to the Lumaro demo.", "This clip was made on your machine.",
                             "Both subtitle tracks are text.", "Enjoy the test card!", "The end."});
    writeSubtitles(persian, {"به نمایش لومارو خوش آمدید.", "این ویدیو روی دستگاه شما ساخته شد.",
                             "هر دو زیرنویس متنی هستند.", "از تصویر آزمایشی لذت ببرید!", "پایان."});
    bool ok = runTool({"mkvmerge", "-q", "-o", out.string(), video.string(), "--language", "0:eng",
                       "--track-name", "0:English", english.string(), "--language", "0:per",
                       "--track-name", "0:Persian", persian.string()});
    std::error_code ignored;
    for (const fs::path& made : {video, english, persian})
      fs::remove(made, ignored);
    return ok;
  });
  if (!error.empty())
    return error + " (are ffmpeg and mkvmerge installed? scripts/setup installs them)";

  // The large file starts with the demo video so it still plays; the rest is a hole that takes
  // no disk space and reads as zeros.
  error = makeOnce(media.big, [&media, bigSize](const fs::path& out) {
    std::error_code copyError;
    fs::copy_file(media.mkv, out, fs::copy_options::overwrite_existing, copyError);
    if (!copyError)
      fs::resize_file(out, std::max<std::uintmax_t>(bigSize, fs::file_size(out)), copyError);
    return !copyError;
  });
  return error;
}

}  // namespace lumaro::demo
