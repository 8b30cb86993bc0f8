/*
 * Builds the texts of --help and --version. usageText puts fixed prose around one line per entry
 * of bridge::callTable(), each made by callLine, so the listed calls follow the table's order and
 * contents. versionText joins the program name with base::kProgramVersion.
 */
#include "usage.h"

#include <algorithm>

#include "bridge/bridge.h"
#include "core/base/text.h"
#include "core/base/version.h"

namespace lumaro::cli {

namespace {

// Where the notes after the calls begin.
constexpr std::size_t kNoteColumn = 44;

// Writes two spaces, the call's name, then each parameter name upper-cased. Asynchronous and push
// calls get a note about their extra answers, and every other kind gets none. The line always ends
// in a newline.
std::string callLine(const bridge::CallSpec& spec) {
  std::string line = "  ";
  line += spec.name;
  for (std::string_view name : spec.paramNames) {
    line += ' ';
    line += base::asciiUpper(name);
  }
  std::string_view note;
  if (spec.kind == bridge::CallKind::asynchronous) note = "ok, then the result";
  if (spec.kind == bridge::CallKind::push) note = "ok, then a line per update";
  if (!note.empty()) {
    // The +1 keeps at least one space before the note. For example, a 20-byte line is padded to
    // 44, so its note starts at byte 44, while a 50-byte line grows to 51 and its note follows
    // after a single space.
    line.resize(std::max(line.size() + 1, kNoteColumn), ' ');
    line += note;
  }
  line += '\n';
  return line;
}

}  // namespace

std::string usageText() {
  std::string text =
      "usage: lumaro-cli CALL [ARG...] [--wait-downloads]\n"
      "       lumaro-cli --session\n"
      "       lumaro-cli --help | --version\n"
      "\n"
      "Runs the named calls of the Lumaro window without a window. Every answer is one line on\n"
      "standard output; the log goes to standard error. Each ARG is a JSON value, or text when\n"
      "it is not JSON or the call takes text there. Files and settings are those of the user\n"
      "running it ($HOME).\n"
      "\n"
      "Calls (a call answers one line unless noted):\n";
  // Every entry of the table gets a line in table order, whether or not it carries a note.
  for (const bridge::CallSpec& spec : bridge::callTable())
    text += callLine(spec);
  text +=
      "ACTION is start, cancel, retry, delete, pin, unpin or open for vexDownloadAction, and\n"
      "add, list, check or remove for vexFavAction.\n"
      "\n"
      "Options:\n"
      "  --wait-downloads  after the call, wait until every download has ended, then print the\n"
      "                    download list; on a terminal, standard error shows a progress line\n"
      "                    per download\n"
      "  --session         read one JSON array per line from standard input,\n"
      "                    [\"CALL\", ARG...], and answer each in turn; [\"wait-downloads\"]\n"
      "                    waits as --wait-downloads does. A line that is refused is answered\n"
      "                    with {\"error\": \"...\"}, so a driving program never waits in vain\n"
      "  -h, --help        print this text\n"
      "  --version         print the version\n"
      "\n"
      "Exit status:\n"
      "  0  every call was answered and every download waited for completed\n"
      "  1  a download waited for failed\n"
      "  2  a call or the command line was refused (unknown call, wrong arguments, an\n"
      "     answer with an error code)\n"
      "  3  an asynchronous call ended without delivering its answer\n"
      "  4  a change was made but could not be saved (full disk, no permission)\n"
      "In a session, the status is that of the last line that did not succeed.\n";
  return text;
}

std::string versionText() {
  std::string text = "lumaro-cli ";
  text += base::kProgramVersion;
  text += "\n";
  return text;
}

}  // namespace lumaro::cli
