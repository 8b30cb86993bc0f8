#include "core/subtitles/vtt_conversion.h"

#include <re2/re2.h>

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

std::vector<std::string_view> splitAll(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
}

std::string subRipToVTT(std::string_view text) {
  static const RE2 cueNumber(R"(\d+)");
  static const RE2 timing(
      R"((\d{1,2}):(\d{2}):(\d{2})[,.](\d{1,3})\s*-->\s*(\d{1,2}):(\d{2}):(\d{2})[,.](\d{1,3}))");
  std::string out = "WEBVTT\n\n";
  for (std::string_view block : splitAll(text, "\n\n")) {
    std::vector<std::string_view> lines = splitAll(trimSpace(block), "\n");
    std::size_t timingIndex =
        lines.size() >= 2 && RE2::FullMatch(trimSpace(lines[0]), cueNumber) ? 1 : 0;
    std::string timingLine(lines[timingIndex]);
    if (RE2::GlobalReplace(&timingLine, timing, R"(\1:\2:\3.\4 --> \5:\6:\7.\8)") == 0) continue;
    out += timingLine;
    out += '\n';
    for (std::size_t k = timingIndex + 1; k < lines.size(); ++k) {
      if (k > timingIndex + 1) out += '\n';
      out += lines[k];
    }
    out += "\n\n";
  }
  return out;
}

}  // namespace

std::string cleanAssText(std::string_view text) {
  static const RE2 overrideBlock(R"(\{[^}]*\})");
  std::string cleaned(text);
  RE2::GlobalReplace(&cleaned, overrideBlock, "");
  std::string out;
  out.reserve(cleaned.size());
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    if (cleaned[i] == '\\' && i + 1 < cleaned.size() &&
        (cleaned[i + 1] == 'N' || cleaned[i + 1] == 'n')) {
      out += '\n';
      ++i;
    } else {
      out += cleaned[i];
    }
  }
  return out;
}

std::string assTimeToVTT(std::string_view time) {
  // At most three parts: anything after a third colon stays in the seconds.
  std::size_t first = time.find(':');
  if (first == std::string_view::npos) return std::string(time);
  std::size_t second = time.find(':', first + 1);
  if (second == std::string_view::npos) return std::string(time);
  std::string hours(time.substr(0, first));
  std::string_view minutes = time.substr(first + 1, second - first - 1);
  std::string seconds(time.substr(second + 1));
  if (hours.size() == 1) hours.insert(0, "0");
  std::size_t dot = seconds.find('.');
  if (dot != std::string::npos && seconds.size() - dot - 1 == 2) seconds += '0';
  return hours + ":" + std::string(minutes) + ":" + seconds;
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
    std::string cue(trimSpace(cleanAssText(std::string_view(groups[3].data(), groups[3].size()))));
    if (!cue.empty()) {
      out += assTimeToVTT(std::string_view(groups[1].data(), groups[1].size()));
      out += " --> ";
      out += assTimeToVTT(std::string_view(groups[2].data(), groups[2].size()));
      out += '\n';
      out += cue;
      out += "\n\n";
    }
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
