/*
 * Turns compile failures into the text the host shows: a fixed sentence for the size limit, and
 * for a syntax error the pattern with a row of carets under the failing byte span.
 * syntaxErrorMessage clamps the span into the pattern and converts both ends to a line and a
 * character column through positionOf. A one-line pattern is printed indented with its caret row.
 * A pattern with line feeds is printed as numbered lines from linesOf between divider rows, with
 * carets only when the span starts and ends on one line.
 */
#include "file-search/cregex/error_message.h"

#include <algorithm>
#include <vector>

#include "common/utf8.h"

namespace tarnwick::cregex {

namespace {

// Characters (not bytes) in text; ill-formed bytes count one each.
size_t characterCount(std::string_view text) {
  size_t count = 0;
  // Each step adds the decoded length, so "aé" (three bytes) counts two.
  for (size_t i = 0; i < text.size(); ++count) i += utf8::decode(text, i).length;
  return count;
}

struct Position {
  size_t line;       // From 1.
  size_t column;     // From 1, in characters.
  size_t lineStart;  // Byte offset of the line's start.
};

Position positionOf(std::string_view pattern, size_t offset) {
  Position p{1, 1, 0};
  for (size_t i = 0; i < offset && i < pattern.size(); ++i) {
    if (pattern[i] == '\n') {
      ++p.line;
      p.lineStart = i + 1;
    }
  }
  p.column = characterCount(pattern.substr(p.lineStart, offset - p.lineStart)) + 1;
  return p;
}

std::vector<std::string_view> linesOf(std::string_view pattern) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t feed = pattern.find('\n', start);
    if (feed == std::string_view::npos) {
      // A trailing line feed leaves an empty last line, so "a\n" gives two lines.
      lines.push_back(pattern.substr(start));
      return lines;
    }
    lines.push_back(pattern.substr(start, feed - start));
    start = feed + 1;
  }
}

}  // namespace

std::string sizeLimitMessage() {
  return "Compiled regex exceeds size limit of " + std::to_string(kSizeLimit) + " bytes.";
}

std::string syntaxErrorMessage(std::string_view pattern, const SyntaxError& error) {
  const size_t startOffset = std::min(error.span.start, pattern.size());
  // Both ends are kept inside the pattern and end is kept at or after start, so the carets never
  // run past the text.
  const size_t endOffset = std::clamp(error.span.end, startOffset, pattern.size());
  const Position start = positionOf(pattern, startOffset);
  const Position end = positionOf(pattern, endOffset);

  std::string out = "regex parse error:\n";
  if (pattern.find('\n') == std::string_view::npos) {
    out += "    ";
    out += pattern;
    out += "\n    ";
    out.append(start.column - 1, ' ');
    // An empty span still gets one caret.
    out.append(std::max<size_t>(1, end.column - start.column), '^');
    out += '\n';
  } else {
    const std::vector<std::string_view> lines = linesOf(pattern);
    const size_t width = std::to_string(lines.size()).size();
    const std::string divider = "    " + std::string(width + 2 + 3, '~') + "\n";
    out += divider;
    for (size_t n = 1; n <= lines.size(); ++n) {
      std::string number = std::to_string(n);
      out += "    " + std::string(width - number.size(), ' ') + number + ": ";
      out += lines[n - 1];
      out += '\n';
      // Carets go only under a span that lies on one line; a span across lines gets the note after
      // the divider instead.
      if (n == start.line && start.line == end.line) {
        out += "    " + std::string(width + 2, ' ');
        out.append(start.column - 1, ' ');
        out.append(std::max<size_t>(1, end.column - start.column), '^');
        out += '\n';
      }
    }
    out += divider;
    if (start.line != end.line) {
      out += "on line " + std::to_string(start.line) + " (column " + std::to_string(start.column) +
             ") through line " + std::to_string(end.line) + " (column " +
             std::to_string(end.column) + ")\n";
    }
  }
  out += "error: ";
  out += error.description;
  return out;
}

}  // namespace tarnwick::cregex
