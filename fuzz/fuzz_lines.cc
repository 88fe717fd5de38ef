// The matched lines of a content search: the input chooses the most lines,
// a line to show on its own and up to 16 match spans, then the file's
// bytes. Lines come out in order, each once, as valid UTF-8 no longer than
// a snippet, with ranges inside their text.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "file-search/entry.h"
#include "file-search/grep_file.h"

namespace {

namespace search = tarnwick::search;

constexpr size_t kMostSpans = 16;

// A snippet's shape: valid UTF-8 on one line, at most the bytes shown plus
// an ellipsis at each end (no byte gives more than one UTF-16 unit), and
// ranges in order inside the text.
void checkSnippet(const search::textMatch& shown) {
  if (!tarnwick::utf8::isValid(shown.text)) __builtin_trap();
  if (shown.text.find('\n') != std::string::npos) __builtin_trap();
  const auto length = static_cast<int64_t>(tarnwick::utf8::utf16Length(shown.text));
  if (length > static_cast<int64_t>(search::kSnippetBytes) + 2) __builtin_trap();
  int64_t previousEnd = 0;
  for (const search::utf16Range& range : shown.ranges) {
    if (range[0] < previousEnd || range[0] > range[1] || range[1] > length) __builtin_trap();
    previousEnd = range[1];
  }
}

// The values sorted and taken two at a time.
std::vector<std::array<size_t, 2>> spansOf(std::vector<size_t> values) {
  std::sort(values.begin(), values.end());
  std::vector<std::array<size_t, 2>> spans;
  for (size_t i = 0; i + 1 < values.size(); i += 2) spans.push_back({values[i], values[i + 1]});
  return spans;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 3) return 0;
  // A search asks for at least one line a file (perFile is at least 1).
  const int64_t mostLines = 1 + bytes[0];
  const size_t lineChoice = bytes[1];
  const size_t spanCount = bytes[2] % (kMostSpans + 1);
  const size_t header = 3 + 4 * spanCount;
  if (size < header) return 0;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + header, size - header);
  std::vector<uint16_t> raw(2 * spanCount);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = bytes[3 + 2 * i] | bytes[4 + 2 * i] << 8;

  // The spans as a search reports them: sorted, not overlapping, in the data.
  std::vector<size_t> values;
  for (const uint16_t v : raw) values.push_back(v % (data.size() + 1));
  std::vector<int64_t> offsets;
  for (const auto& span : spansOf(values)) {
    offsets.push_back(static_cast<int64_t>(span[0]));
    offsets.push_back(static_cast<int64_t>(span[1]));
  }

  // A line is the line of a span's start (a start on a line feed belongs to
  // the line it ends), each line once, the first mostLines of them.
  std::vector<int64_t> expected;
  for (size_t i = 0; i < offsets.size(); i += 2) {
    const auto start = static_cast<size_t>(offsets[i]);
    const int64_t line = 1 + std::count(data.begin(), data.begin() + start, '\n');
    if (expected.empty() || expected.back() != line) expected.push_back(line);
  }
  if (static_cast<int64_t>(expected.size()) > mostLines) {
    expected.resize(static_cast<size_t>(mostLines));
  }

  const std::vector<search::textMatch> lines = search::linesOf(data, offsets, mostLines);
  if (lines.size() != expected.size()) __builtin_trap();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].line != expected[i]) __builtin_trap();
    checkSnippet(lines[i]);
  }

  // One line of the data with spans of its own, which may run to its end.
  std::vector<std::string_view> dataLines;
  for (size_t from = 0;;) {
    const size_t feed = data.find('\n', from);
    dataLines.push_back(data.substr(from, feed == std::string_view::npos ? feed : feed - from));
    if (feed == std::string_view::npos) break;
    from = feed + 1;
  }
  const size_t chosen = lineChoice % dataLines.size();
  const std::string_view line = dataLines[chosen];
  values.clear();
  for (const uint16_t v : raw) values.push_back(v % (line.size() + 1));
  const auto lineNumber = static_cast<int64_t>(chosen) + 1;
  const search::textMatch shown = search::snippet(line, spansOf(values), lineNumber);
  if (shown.line != lineNumber) __builtin_trap();
  checkSnippet(shown);
  return 0;
}
