#include "core/subtitles/vtt_conversion.h"

#include <re2/re2.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <vector>

namespace lumaro::subtitles {

namespace {

std::string normaliseLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t at = s.find('\n', start);
    if (at == std::string_view::npos) {
      lines.push_back(s.substr(start));
      return lines;
    }
    lines.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// Files joined end to end carry a byte-order mark at the joint.
std::string_view withoutByteOrderMark(std::string_view line) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return line.starts_with(kMark) ? line.substr(kMark.size()) : line;
}

constexpr std::string_view kRightToLeftEmbedding = "\u202B";
constexpr std::string_view kPopDirectionalFormatting = "\u202C";

bool isBlank(std::string_view line) {
  return trimSpace(line).empty();
}

bool isCueNumber(std::string_view line) {
  std::string_view trimmed = trimSpace(withoutByteOrderMark(line));
  return !trimmed.empty() && trimmed.find_first_not_of("0123456789") == std::string_view::npos;
}

std::int64_t numberOf(const std::string& digits) {
  std::int64_t value = 0;  // at most three digits, so always in range
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// A fraction is decimal: ",5" is half a second, as ",500" is.
std::int64_t millisecondsOf(const std::string& fraction) {
  std::string padded = fraction;
  padded.resize(3, '0');
  return numberOf(padded);
}

struct SubRipTiming {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  std::string settings;  // whatever followed the end time (positions, cue settings)
};

// A timing line: hours may be left out or written with one digit, minutes and seconds with one,
// the fraction with one to three digits after a comma or a full stop.
std::optional<SubRipTiming> readTimingLine(std::string_view line) {
  static const RE2 timing(R"(\s*(?:(\d{1,3}):)?(\d{1,2}):(\d{1,2})(?:[,.](\d{1,3})\d*)?\s*-->\s*)"
                          R"((?:(\d{1,3}):)?(\d{1,2}):(\d{1,2})(?:[,.](\d{1,3})\d*)?(.*))");
  std::string parts[8], settings;
  if (!RE2::FullMatch(withoutByteOrderMark(line), timing, &parts[0], &parts[1], &parts[2],
                      &parts[3], &parts[4], &parts[5], &parts[6], &parts[7], &settings)) {
    return std::nullopt;
  }
  auto ms = [&](int first) {
    return ((numberOf(parts[first]) * 60 + numberOf(parts[first + 1])) * 60 +
            numberOf(parts[first + 2])) *
               1000 +
           millisecondsOf(parts[first + 3]);
  };
  return SubRipTiming{ms(0), ms(4), std::string(trimSpace(settings))};
}

// Drops the cue number that ends the lines gathered for the previous cue, with the blank lines
// after it: it belongs to the cue whose timing follows.
void dropTrailingCueNumber(std::vector<std::string_view>& lines) {
  std::size_t end = lines.size();
  while (end > 0 && isBlank(lines[end - 1]))
    --end;
  if (end > 0 && isCueNumber(lines[end - 1])) lines.resize(end - 1);
}

struct PendingCue {
  SubRipTiming timing;
  std::vector<std::string_view> lines;
};

void appendSubRipCue(std::string& vtt, const PendingCue& cue) {
  std::string text;
  for (std::string_view line : cue.lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  CueMarkup markup = readCueMarkup(text, Braces::OnlyTagBlocks);
  std::string timing = vttTime(cue.timing.startMs) + " --> " + vttTime(cue.timing.endMs);
  if (!cue.timing.settings.empty()) timing += ' ' + cue.timing.settings;
  if (markup.atTop) timing += " line:0";
  appendVttCue(vtt, timing, markup.text);
}

bool startsWithDigit(std::string_view s) {
  return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

// A block of SubRip text that is markup: an override tag ({\an8}) or an older control code of
// a letter and a colon ({y:i}, {c:$0000ff}).
bool isTagBlock(std::string_view afterBrace) {
  if (afterBrace.starts_with('\\')) return true;
  return afterBrace.size() >= 2 && base::isAsciiLetter(afterBrace[0]) && afterBrace[1] == ':';
}

enum class Direction { None, LeftToRight, RightToLeft };

// The direction a character forces on its paragraph, roughly as the bidirectional algorithm
// types it: letters of the right-to-left scripts, Latin and other letters, and the rest
// (digits, punctuation, spaces, symbols, marks) that take the direction around them.
Direction strongDirectionOf(char32_t c) {
  const bool arabicDigitOrComma = (c >= 0x0660 && c <= 0x066C) || (c >= 0x06F0 && c <= 0x06F9) ||
                                  c == 0x060C || (c >= 0x0600 && c <= 0x0605);
  if ((c >= 0x0590 && c <= 0x08FF && !arabicDigitOrComma) || (c >= 0xFB1D && c <= 0xFDFF) ||
      (c >= 0xFE70 && c <= 0xFEFC) || (c >= 0x10800 && c <= 0x10FFF) ||
      (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F) {
    return Direction::RightToLeft;
  }
  const bool latin = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                     (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
  const bool otherLetter = c >= 0x0370 && c < 0x2000 && !(c >= 0x0590 && c <= 0x08FF);
  const bool eastAsian = (c >= 0x3040 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF);
  if (latin || otherLetter || eastAsian || c == 0x200E) return Direction::LeftToRight;
  return Direction::None;
}

// The direction of a cue line from its first strong character; markup tags (<i>, <c.x>) are
// not text.
Direction directionOfLine(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '<') {
      std::size_t close = line.find('>', i);
      if (close == std::string_view::npos) break;
      i = close + 1;
      continue;
    }
    base::DecodedCharacter decoded = base::decodeUTF8At(line, i);
    if (decoded.codePoint != base::kInvalidCharacter) {
      if (Direction d = strongDirectionOf(decoded.codePoint); d != Direction::None) return d;
    }
    i += decoded.length;
  }
  return Direction::None;
}

}  // namespace

std::string vttTime(std::int64_t ms) {
  if (ms < 0) ms = 0;
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld",
                static_cast<long long>(ms / 3'600'000), static_cast<long long>(ms / 60'000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

std::string subRipToVTT(std::string_view text) {
  std::string out = "WEBVTT\n\n";
  std::vector<std::string_view> lines = splitLines(text);
  // Whether cues carry numbers is read from the first one, so that in a file without numbers a
  // cue whose text is a number ("3", "2", "1") keeps it.
  std::optional<bool> numbered;
  std::optional<PendingCue> cue;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<SubRipTiming> timing = readTimingLine(lines[i]);
    if (!timing) {
      if (cue) cue->lines.push_back(lines[i]);
      continue;
    }
    if (!numbered) {
      std::size_t k = i;
      while (k > 0 && isBlank(lines[k - 1]))
        --k;
      numbered = k > 0 && isCueNumber(lines[k - 1]);
    }
    if (cue) {
      if (*numbered) dropTrailingCueNumber(cue->lines);
      appendSubRipCue(out, *cue);
    }
    cue = PendingCue{std::move(*timing), {}};
  }
  if (cue) appendSubRipCue(out, *cue);
  return out;
}

CueMarkup readCueMarkup(std::string_view text, Braces braces) {
  CueMarkup markup;
  markup.text.reserve(text.size());
  bool drawing = false;
  bool aligned = false;  // the first alignment tag of a cue is the one that counts
  auto align = [&](bool atTop) {
    if (!aligned) markup.atTop = atTop;
    aligned = true;
  };
  auto readTags = [&](std::string_view block) {
    for (std::size_t at = block.find('\\'); at != std::string_view::npos;
         at = block.find('\\', at + 1)) {
      std::string_view tag = block.substr(at + 1);
      int value = 0;
      auto numberAfter = [&](std::size_t skip) {
        std::string_view rest = tag.substr(skip);
        return startsWithDigit(rest) &&
               std::from_chars(rest.data(), rest.data() + rest.size(), value).ec == std::errc{};
      };
      if (tag.starts_with("an") && numberAfter(2)) {
        align(value >= 7 && value <= 9);
      } else if (tag.starts_with('a') && numberAfter(1)) {
        align(value >= 5 && value <= 7);
      } else if (tag.starts_with('p') && numberAfter(1)) {
        drawing = value != 0;
      }
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '{') {
      std::size_t close = text.find('}', i);
      bool isMarkup = close != std::string_view::npos &&
                      (braces == Braces::AllAreMarkup || isTagBlock(text.substr(i + 1)));
      if (isMarkup) {
        readTags(text.substr(i + 1, close - i - 1));
        i = close;
        continue;
      }
    }
    if (drawing) continue;
    if (c == '\\' && i + 1 < text.size()) {
      char next = text[i + 1];
      if (next == 'N' || next == 'n') {
        markup.text += '\n';
        ++i;
        continue;
      }
      if (next == 'h') {
        markup.text += "\xC2\xA0";
        ++i;
        continue;
      }
    }
    markup.text += c;
  }
  return markup;
}

std::string cleanAssText(std::string_view text) {
  return readCueMarkup(text, Braces::AllAreMarkup).text;
}

bool appendVttCue(std::string& vtt, std::string_view timing, std::string_view text) {
  std::string payload;
  for (std::string_view line : splitLines(text)) {
    // Hard spaces at either end are the author's; only plain blanks go.
    line = base::trimBlanks(line);
    if (isBlank(line)) continue;
    if (!payload.empty()) payload += '\n';
    // A line in a right-to-left script is embedded as such: not every engine takes a cue's
    // direction from its text, and laid out left to right its closing full stop would stand
    // at its start.
    const bool rightToLeft = directionOfLine(line) == Direction::RightToLeft;
    if (rightToLeft) payload += kRightToLeftEmbedding;
    for (std::size_t at = 0;;) {
      std::size_t arrow = line.find("-->", at);
      payload += line.substr(at, arrow - at);
      if (arrow == std::string_view::npos) break;
      payload += "--&gt;";
      at = arrow + 3;
    }
    if (rightToLeft) payload += kPopDirectionalFormatting;
  }
  if (payload.empty()) return false;
  vtt += timing;
  vtt += '\n';
  vtt += payload;
  vtt += "\n\n";
  return true;
}

std::string assTimeToVTT(std::string_view time) {
  // At most three parts: anything after a third colon stays in the seconds.
  std::size_t first = time.find(':');
  if (first == std::string_view::npos) return std::string(time);
  std::size_t second = time.find(':', first + 1);
  if (second == std::string_view::npos) return std::string(time);
  std::string_view hours = time.substr(0, first);
  std::string_view minutes = time.substr(first + 1, second - first - 1);
  std::string seconds(time.substr(second + 1));
  std::size_t dot = seconds.find('.');
  if (dot != std::string::npos && seconds.size() - dot - 1 == 2) seconds += '0';
  // Built front to back: g++ 12 at -O3 warns falsely (-Wrestrict) about inserting at the front.
  std::string vtt;
  if (hours.size() == 1) vtt += '0';
  vtt += hours;
  vtt += ':';
  vtt += minutes;
  vtt += ':';
  vtt += seconds;
  return vtt;
}

std::string assToVTT(std::string_view text) {
  // A field never runs past its line: a Dialogue line with fewer than ten fields is skipped
  // instead of taking the next line's fields as its own.
  static const RE2 dialogue(
      R"((?m)^Dialogue:\s*[^,\n]*,(\d+:\d{2}:\d{2}\.\d{2}),(\d+:\d{2}:\d{2}\.\d{2}),)"
      R"([^,\n]*,[^,\n]*,[^,\n]*,[^,\n]*,[^,\n]*,[^,\n]*,(.*)$)");
  std::string out = "WEBVTT\n\n";
  re2::StringPiece groups[4];
  std::size_t pos = 0;
  // Matching from `pos` inside the whole text keeps "^" tied to real line starts.
  while (pos <= text.size() && dialogue.Match(text, pos, text.size(), RE2::UNANCHORED, groups, 4)) {
    CueMarkup markup =
        readCueMarkup(std::string_view(groups[3].data(), groups[3].size()), Braces::AllAreMarkup);
    std::string timing = assTimeToVTT(std::string_view(groups[1].data(), groups[1].size())) +
                         " --> " +
                         assTimeToVTT(std::string_view(groups[2].data(), groups[2].size()));
    if (markup.atTop) timing += " line:0";
    appendVttCue(out, timing, markup.text);
    std::size_t end = static_cast<std::size_t>(groups[0].data() + groups[0].size() - text.data());
    pos = end > pos ? end : pos + 1;
  }
  return out;
}

std::string toVTT(std::string_view fileName, std::string_view text) {
  std::string normalised = normaliseLineEnds(text);
  std::string name = base::asciiLower(fileName);
  bool startsWebVTT = trimSpace(normalised).starts_with("WEBVTT");
  if (name.ends_with(".vtt") || startsWebVTT) {
    if (startsWebVTT) return normalised;
    return "WEBVTT\n\n" + normalised;
  }
  if (name.ends_with(".ass") || name.ends_with(".ssa") ||
      normalised.find("[Script Info]") != std::string::npos) {
    return assToVTT(normalised);
  }
  return subRipToVTT(normalised);
}

}  // namespace lumaro::subtitles
