#include "vision/page/blanks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwick::vision {
namespace {

// The ink width of a character in a face at 14 pixels: narrow marks and
// letters, wide letters, the rest.
int inkWidth(char c) {
  if (std::string(".,:;'!|").find(c) != std::string::npos) return 2;
  if (std::string("il1Ijtf").find(c) != std::string::npos) return 3;
  if (std::string("mwMW@").find(c) != std::string::npos) return 11;
  return 7;
}

// A line as the engine read it: printed is the text as printed, each
// character centred in a cell of cell pixels (monospaced) or in one as wide
// as its ink and 2 more (cell 0: proportional, a blank 5 pixels wide); read
// is the same text as the engine split it, '|' where it began a word after a
// blank and '^' where it began one without; blanks in printed that read
// leaves out the engine read as none.
std::vector<SpacedGlyph> lineOf(const std::string& printed, const std::string& read, int cell) {
  std::vector<SpacedGlyph> line;
  int x = 0;
  size_t r = 0;
  for (const char c : printed) {
    const int advance = cell > 0 ? cell : inkWidth(c) + 2;
    if (c == ' ') {
      x += cell > 0 ? cell : 5;
      if (r < read.size() && read[r] == ' ') ++r;
      continue;
    }
    // A monospaced face's letters leave 3 pixels of their cell blank.
    const int width = cell > 0 ? std::min(inkWidth(c), cell - 3) : inkWidth(c);
    SpacedGlyph g;
    g.left = x + (advance - width) / 2;
    g.right = g.left + width;
    g.digit = c >= '0' && c <= '9';
    g.joining = std::string("-.@/_").find(c) != std::string::npos;
    g.oddWidth = std::string("iljtfI.,:;!'|mwMW").find(c) != std::string::npos;
    if (r < read.size() && (read[r] == '|' || read[r] == '^')) {
      g.wordStart = true;
      g.engineBlank = read[r] == '|';
      ++r;
    }
    if (r < read.size() && read[r] == c) ++r;
    if (!line.empty()) g.gap = g.left - line.back().right;
    line.push_back(g);
    x += advance;
  }
  if (!line.empty()) line.front().wordStart = true;
  return line;
}

// The characters of printed with the blanks that blanksOf puts before them.
std::string spaced(const std::string& printed, const std::string& read, int cell) {
  const std::vector<SpacedGlyph> line = lineOf(printed, read, cell);
  const std::vector<bool> blanks = blanksOf(line, 14);
  std::string text;
  size_t k = 0;
  for (const char c : printed) {
    if (c == ' ') continue;
    if (blanks[k++]) text += ' ';
    text += c;
  }
  return text;
}

TEST(Blanks, AMonospacedTokenIsNeverSplit) {
  EXPECT_EQ(
      spaced("GITHUB_TOKEN=ghp_wgk6mgbr8KQrK8jayAt2", "GITHUB_TOKEN=ghp_wgk6mgbr|8KQrK8jayAt2", 8),
      "GITHUB_TOKEN=ghp_wgk6mgbr8KQrK8jayAt2");
  EXPECT_EQ(spaced("DB_HOST=10.20.30.40", "DB_HOST=10.|20.30.40", 8), "DB_HOST=10.20.30.40");
  EXPECT_EQ(spaced("ssh -i ~/.ssh/id_rsa", "ssh|-i|~/.ssh/id|_rsa", 8), "ssh -i ~/.ssh/id_rsa");
}

TEST(Blanks, AnEmptyCellIsABlankWhateverTheEngineRead) {
  EXPECT_EQ(spaced("ssh -i ~/.ssh/id_rsa admin@host", "ssh-i ~/.ssh/id_rsa^admin@host", 8),
            "ssh -i ~/.ssh/id_rsa admin@host");
}

TEST(Blanks, WordSpacesOfAProportionalFaceStay) {
  EXPECT_EQ(spaced("Call after 3 pm on Monday", "Call|after|3|pm|on|Monday", 0),
            "Call after 3 pm on Monday");
  // A blank the engine read between letters that all but touch is none.
  EXPECT_EQ(spaced("example.com", "example.|com", 0), "example.com");
}

TEST(Blanks, DigitGroupsStandApartByTheirPitch) {
  EXPECT_EQ(spaced("card 4111 1111 1111 1111", "card|41111111|1111^1111", 0),
            "card 4111 1111 1111 1111");
  EXPECT_EQ(spaced("4111 1111 1111 1111 at 10.20.30.40", "4111|1111|1111|1111|at|10.20.30.40", 8),
            "4111 1111 1111 1111 at 10.20.30.40");
}

TEST(Blanks, AValueIsSplitOnlyAtAWordSpace) {
  // A key the engine split before a "1", whose cell is wider than its ink:
  // the gap is no word space, but more than letters leave.
  const std::string key = "sk_live_VOCT3XKxFQtj1pqgs1rsBqvR";
  std::vector<SpacedGlyph> line = lineOf(key, "sk_live_VOCT3XKxFQtj1pqgs|1rsBqvR", 0);
  const size_t split = key.find("s1r") + 1;
  for (size_t k = split; k < line.size(); ++k) line[k].left += 2, line[k].right += 2;
  line[split].gap += 2;
  EXPECT_TRUE(blanksOf(line, 14)[split]);
  // Where the two words make one value, it is no blank.
  line[split].joinsValue = true;
  EXPECT_FALSE(blanksOf(line, 14)[split]);
  // A word space stays, though the words make a value without it.
  std::vector<SpacedGlyph> link = lineOf("Sign up at https://x.io", "Sign|up|at|https://x.io", 0);
  const size_t h = 8;
  link[h].joinsValue = true;
  EXPECT_TRUE(blanksOf(link, 14)[h]);
}

}  // namespace
}  // namespace tarnwick::vision
