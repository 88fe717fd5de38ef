#include "file-search/grep_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/utf8.h"

namespace tarnwick::search {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The line feeds in text, counted eight bytes at a time.
size_t countLineFeeds(std::string_view text) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  constexpr uint64_t kFeeds = 0x0A0A0A0A0A0A0A0A;
  size_t count = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    word ^= kFeeds;  // A line feed becomes a zero byte.
    // The high bit of each byte is set unless the byte is zero; no carry
    // crosses a byte, as (b & 0x7F) + 0x7F <= 0xFE.
    const uint64_t nonZero = ((word & kLow7) + kLow7) | word;
    // One in the low bit of each zero byte; the multiplication sums the
    // bytes into the top one (at most 8, so no carry is lost).
    const uint64_t zeros = (~nonZero & ~kLow7) >> 7;
    count += static_cast<size_t>((zeros * 0x0101010101010101) >> 56);
  }
  for (; i < text.size(); ++i) count += text[i] == '\n';
  return count;
}

// Closes a file descriptor on every way out.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  const int fd_;
};

// Reads up to size bytes of fd into buffer; returns how many came in.
size_t readAll(int fd, char* buffer, size_t size) {
  size_t n = 0;
  while (n < size) {
    const ssize_t got = read(fd, buffer + n, size - n);
    if (got > 0) {
      n += static_cast<size_t>(got);
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  return n;
}

}  // namespace

std::vector<textMatch> grepFile(const char* path, const cregex::Regex& pattern, int64_t perFile,
                                readBuffer& buffer, struct stat* status) {
  // Opening never waits: a named pipe or a device put in the file's place
  // after the listing is opened without blocking, then passed over.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  const FileCloser closer(fd);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      st.st_size > kMaxFileBytes) {
    return {};
  }
  const auto size = static_cast<size_t>(st.st_size);
  buffer.reserve(size);

  // The binary test needs only the head: a binary file is not read further.
  size_t n = readAll(fd, buffer.data(), std::min(size, kBinaryProbeBytes));
  if (n == 0) return {};
  if (std::memchr(buffer.data(), 0, n) != nullptr) return {};
  if (n == kBinaryProbeBytes) n += readAll(fd, buffer.data() + n, size - n);
  const std::string_view data(buffer.data(), n);
  if (!pattern.IsMatch(data)) return {};

  const int64_t lines = std::min(perFile, kMaxLinesPerFile);
  if (status != nullptr) *status = st;
  return linesOf(data, pattern.FindAll(data, 8 * lines), lines);
}

std::vector<textMatch> linesOf(std::string_view data, const std::vector<int64_t>& offsets,
                               int64_t mostLines) {
  std::vector<textMatch> lines;
  if (mostLines <= 0) return lines;
  int64_t lineNumber = 1;
  size_t countedTo = 0;                       // Line feeds before this offset are counted.
  bool open = false;                          // There is a current line.
  size_t first = 0;                           // The current line: its first byte,
  size_t end = 0;                             // its line feed (or the end of the data),
  std::vector<std::array<size_t, 2>> ranges;  // and its matches.

  auto closeLine = [&] {
    lines.push_back(snippet(data.substr(first, end - first), ranges, lineNumber));
    ranges.clear();
  };
  for (size_t i = 0; i + 1 < offsets.size(); i += 2) {
    const auto s = static_cast<size_t>(offsets[i]);
    const auto e = static_cast<size_t>(offsets[i + 1]);
    if (open && s >= first && s <= end) {
      ranges.push_back({s - first, std::min(e, end) - first});
      continue;
    }
    if (open) {
      closeLine();
      if (static_cast<int64_t>(lines.size()) >= mostLines) return lines;
    }
    lineNumber += static_cast<int64_t>(countLineFeeds(data.substr(countedTo, s - countedTo)));
    countedTo = s;
    const size_t feedBefore = s == 0 ? std::string_view::npos : data.rfind('\n', s - 1);
    first = feedBefore == std::string_view::npos ? 0 : feedBefore + 1;
    const size_t feedAfter = data.find('\n', s);
    end = feedAfter == std::string_view::npos ? data.size() : feedAfter;
    ranges.push_back({s - first, std::min(e, end) - first});
    open = true;
  }
  if (open) closeLine();
  if (static_cast<int64_t>(lines.size()) > mostLines) lines.resize(static_cast<size_t>(mostLines));
  return lines;
}

textMatch snippet(std::string_view line, const std::vector<std::array<size_t, 2>>& ranges,
                  int64_t lineNumber) {
  size_t end = line.size();
  if (end > 0 && line[end - 1] == '\r') --end;
  const size_t first = ranges.empty() ? end : std::min(ranges.front()[0], end);
  size_t start = 0;
  while (start < first && (line[start] == ' ' || line[start] == '\t')) ++start;

  bool prefix = false;
  bool suffix = false;
  if (end - start > kSnippetBytes) {
    if (first - start > kSnippetLeadBytes) {
      start = first - kSnippetLeadBytes;
      while (start < end && isContinuation(line[start])) ++start;
      prefix = true;
    }
    if (end - start > kSnippetBytes) {
      end = start + kSnippetBytes;
      while (end > start && isContinuation(line[end])) --end;
      suffix = true;
    }
  }

  auto clamp = [&](size_t x) { return std::clamp(x, start, end); };
  std::vector<size_t> cuts{start, end};
  for (const auto& r : ranges) {
    cuts.push_back(clamp(r[0]));
    cuts.push_back(clamp(r[1]));
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  textMatch out;
  out.line = lineNumber;
  int64_t offset = 0;
  if (prefix) {
    out.text += kEllipsis;
    offset = 1;
  }
  std::vector<int64_t> positions(cuts.size());  // UTF-16 position of each cut.
  for (size_t i = 0; i < cuts.size(); ++i) {
    positions[i] = offset;
    if (i + 1 < cuts.size()) {
      const std::string_view piece = line.substr(cuts[i], cuts[i + 1] - cuts[i]);
      utf8::appendRepairedRuns(out.text, piece);
      offset += static_cast<int64_t>(utf8::utf16Length(piece));
    }
  }
  if (suffix) out.text += kEllipsis;

  auto positionOf = [&](size_t cut) {
    return positions[std::lower_bound(cuts.begin(), cuts.end(), cut) - cuts.begin()];
  };
  for (const auto& r : ranges) {
    const int64_t a = positionOf(clamp(r[0]));
    const int64_t b = positionOf(clamp(r[1]));
    if (a < b) out.ranges.push_back({a, b});
  }
  return out;
}

}  // namespace tarnwick::search
