#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro::platform {

// One filter of a file-open dialog, such as {"Subtitle files", {"*.srt", "*.vtt"}}.
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
};

// A file the host hands to the page, and the media type it is served as.
struct ServedFile {
  std::filesystem::path path;
  std::string mediaType;
};

// What the entry and the bridge need from the window system. The desktop program implements
// it over a real window; the command-line driver and tests implement it without one.
class Host {
 public:
  // Receives the JSON text of the argument array; answers the JSON text of the result, or an
  // error message that rejects the page's promise.
  using Binding = std::function<std::expected<std::string, std::string>(std::string_view argsJSON)>;

  virtual ~Host() = default;

  // Page side. `bind` is called for every named call before `showPage`.
  virtual void bind(const std::string& name, Binding binding) = 0;
  virtual void showPage(const std::string& html) = 0;
  virtual void eval(const std::string& script) = 0;  // on the UI thread only
  // Answers the page's requests for addresses that start with `prefix` (an address under the
  // page's own) with the file `resolve` names for the rest of the address, still escaped;
  // `resolve` runs on the UI thread and decides which names exist. Anything it names no file
  // for, and every other address, is refused. Called before `showPage`.
  using FileResolver = std::function<std::optional<ServedFile>(std::string_view rest)>;
  virtual void serveFiles(const std::string& prefix, FileResolver resolve) = 0;
  // Queues work to the UI thread from any thread; queued work runs in the order it was queued.
  virtual void dispatch(std::function<void()> work) = 0;
  // Runs the loop until the window closes; answers the process exit code.
  virtual int run() = 0;

  // Window commands, on the UI thread.
  virtual void beginDrag() = 0;
  virtual void minimize() = 0;
  virtual bool toggleMaximize() = 0;  // true when the window is maximised afterwards
  virtual bool isMaximized() = 0;
  virtual void close() = 0;
  virtual void setFullscreen(bool on) = 0;

  // Opens a file or address with the user's default application; the outcome is not reported.
  virtual void openExternal(const std::string& pathOrAddress) = 0;
  // Shows a file-open dialog and waits for the user. Callable from any task: the dialog runs on
  // the UI thread while the caller waits. Nothing when cancelled.
  virtual std::optional<std::filesystem::path> pickFile(const std::string& title,
                                                        const std::vector<FileFilter>& filters) = 0;
  // A modal error message (standard error when there is no display).
  virtual void showError(const std::string& title, const std::string& text) = 0;

  // The roots downloads may go to: the home folder first, then writable mounted volumes.
  // Listed anew on every call, so a volume plugged in meanwhile shows up.
  virtual std::vector<std::string> drives() = 0;
};

}  // namespace lumaro::platform
