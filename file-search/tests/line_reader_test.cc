/*
 * Checks how LineReader splits the bytes of a pipe into lines. Each line keeps its line feed, and
 * next returns false with whatever unterminated rest is left. A line longer than kMaxLineBytes
 * comes out as one empty string, and reading resumes after its line feed.
 */
#include "file-search/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace tarnwick::search {
namespace {

// The lines a reader gives for input written to a pipe, the last one marked
// by returning false.
std::vector<std::string> linesOf(const std::string& input) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // The writer has its own thread because a pipe holds only a bounded amount, so writing a long
  // input before any read could block forever.
  std::thread writer([&] {
    for (size_t done = 0; done < input.size();) {
      const ssize_t n = write(fds[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Closing the write end gives the reader end of file, which is what makes next return false.
    close(fds[1]);
  });
  LineReader reader(fds[0]);
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(line)) lines.push_back(line);
  // The "<end>" suffix marks the text left in line when next returned false, so an empty rest
  // still shows.
  lines.push_back(line + "<end>");
  writer.join();
  close(fds[0]);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReader, LinesOfAnyLengthUpToTheLimit) {
  EXPECT_EQ(linesOf("a\nbc\n\nd"), (Lines{"a\n", "bc\n", "\n", "d<end>"}));
  EXPECT_EQ(linesOf(""), Lines{"<end>"});
  const std::string longest(LineReader::kMaxLineBytes, 'x');
  EXPECT_EQ(linesOf(longest + "\nnext\n"), (Lines{longest + "\n", "next\n", "<end>"}));
}

TEST(LineReader, LongerLinesComeOutEmptyAndTheRestIsRead) {
  const std::string tooLong(LineReader::kMaxLineBytes + 1, 'x');
  EXPECT_EQ(linesOf(tooLong + "\nnext\n"), (Lines{"", "next\n", "<end>"}));
  EXPECT_EQ(linesOf("first\n" + tooLong + tooLong + "\nnext"), (Lines{"first\n", "", "next<end>"}));
  EXPECT_EQ(linesOf(tooLong), Lines{"<end>"});
}

}  // namespace
}  // namespace tarnwick::search
