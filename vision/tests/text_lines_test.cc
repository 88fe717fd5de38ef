#include "vision/page/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::vision {
namespace {

// Components of a page, added by their boxes; each letter also gets a name
// so that the lines can be told by what they hold.
class Page {
 public:
  // A letter at x, y of w × h.
  Page& letter(char name, int x, int y, int w = 14, int h = 20, bool light = false) {
    letters_.push_back({{x, y, x + w, y + h}, light});
    names_ += name;
    return *this;
  }
  // A word of letters 14 wide and 20 high, 2 apart, from x.
  Page& word(const std::string& text, int x, int y) {
    for (const char c : text) letter(c, x, y), x += 16;
    return *this;
  }
  Page& mark(int x, int y, int size = 4, bool light = false) {
    marks_.push_back({{x, y, x + size, y + size}, light});
    return *this;
  }

  // The lines found, each as the names of its letters left to right, and
  // its number of marks.
  std::vector<std::pair<std::string, size_t>> lines(bool noisy = false) const {
    std::vector<std::pair<std::string, size_t>> found;
    for (const TextLine& line : findTextLines(letters_, marks_, noisy)) {
      std::string names;
      for (const size_t i : line.letters) names += names_[i];
      found.emplace_back(names, line.marks.size());
    }
    return found;
  }

 private:
  std::vector<InkComponent> letters_;
  std::vector<InkComponent> marks_;
  std::string names_;
};

using Lines = std::vector<std::pair<std::string, size_t>>;

TEST(TextLines, WordsOfALineAndNotAcrossAGutter) {
  // Word spaces (10 pixels, half a letter height) join; a gutter three
  // letter heights wide does not; nor do rows 30 pixels apart.
  Page page;
  page.word("ab", 0, 0).word("cd", 42, 0).word("ef", 144, 0).word("gh", 0, 30);
  EXPECT_EQ(page.lines(), (Lines{{"abcd", 0}, {"ef", 0}, {"gh", 0}}));
}

TEST(TextLines, AWideWordSpaceJoinsByTheLinesPrint) {
  // A thin monospaced face: "ssh" (small letters 8 high, an ascender 14)
  // and "as" (small letters only) 13 pixels apart, more than 1.5 of the
  // small letters' height, are one line. Three such rows whose gaps line
  // up, as a table's cells, stay two columns.
  const auto row = [](Page& page, int y) {
    page.letter('s', 0, y + 6, 8, 8).letter('s', 10, y + 6, 8, 8).letter('h', 20, y, 8, 14);
    page.letter('a', 41, y + 6, 8, 8).letter('s', 51, y + 6, 8, 8);
  };
  Page line;
  row(line, 0);
  EXPECT_EQ(line.lines(), (Lines{{"sshas", 0}}));
  Page table;
  row(table, 0), row(table, 40), row(table, 80);
  EXPECT_EQ(table.lines(),
            (Lines{{"ssh", 0}, {"as", 0}, {"ssh", 0}, {"as", 0}, {"ssh", 0}, {"as", 0}}));
}

TEST(TextLines, AMonospacedRunOfBlanksJoinsItsLine) {
  // Monospaced print, one letter 8 wide and 14 high in each cell of 10
  // pixels: "ls -l" output of three rows, whose columns (two blank cells
  // wide, more than one and a half heights) line up down the rows, is
  // three lines. Print as far apart that is not whole cells apart, or
  // five blank cells apart, is two pieces.
  const auto cells = [](Page& page, const std::string& text, int y, int shift = 0) {
    for (size_t c = 0; c < text.size(); ++c) {
      if (text[c] != ' ') page.letter(text[c], 10 * static_cast<int>(c) + 1 + shift, y, 8, 14);
    }
  };
  Page listing;
  cells(listing, "drwxr  2 root", 0), cells(listing, "drwxr  5 root", 30);
  cells(listing, "drwxr  3 root", 60);
  EXPECT_EQ(listing.lines(), (Lines{{"drwxr2root", 0}, {"drwxr5root", 0}, {"drwxr3root", 0}}));
  Page apart;
  cells(apart, "count", 0), cells(apart, "       total", 0, 5);
  cells(apart, "retries", 30), cells(apart, "             note", 30);
  EXPECT_EQ(apart.lines(), (Lines{{"count", 0}, {"total", 0}, {"retries", 0}, {"note", 0}}));
}

TEST(TextLines, LettersOfDifferentHeightsAndLightLettersApart) {
  // Lower-case letters (12 high) beside capitals (20) on the same baseline
  // are one line; light letters beside dark ones are not.
  Page page;
  page.letter('A', 0, 0).letter('b', 16, 8, 12, 12).letter('C', 30, 0);
  page.letter('x', 50, 0, 14, 20, true).letter('y', 66, 0, 14, 20, true);
  EXPECT_EQ(page.lines(), (Lines{{"AbC", 0}, {"xy", 0}}));
}

TEST(TextLines, PartsOfSyllablesAboveAndBelowJoinTheirLine) {
  // The lower parts of a row of syllables (final consonants) under their
  // upper parts, reaching into their rows; and a lone syllable's lower
  // part a little below it. A line 26 pixels below, pitch 1.3, stays apart.
  Page page;
  page.letter('a', 0, 0, 14, 12).letter('b', 20, 0, 14, 12).letter('c', 40, 0, 14, 12);
  page.letter('x', 2, 11, 10, 9).letter('y', 42, 11, 10, 9);
  page.letter('s', 100, 0, 14, 11).letter('t', 101, 13, 12, 7);
  page.word("next", 0, 46);
  EXPECT_EQ(page.lines(), (Lines{{"axbcy", 0}, {"st", 0}, {"next", 0}}));
}

TEST(TextLines, HalvesOfALargeWordJoin) {
  // The upper and lower halves of two large syllables, each half a line of
  // its own over the same columns, 2 pixels apart; beside lines of 20-pixel
  // print, the two together are 2.6 times as high. Two rows of labels of
  // one width, as far apart as lines are, stay apart.
  Page page;
  page.letter('u', 200, 0, 30, 29).letter('v', 236, 0, 30, 29);
  page.letter('w', 202, 31, 28, 21).letter('x', 238, 31, 28, 21);
  page.word("abc", 0, 0).word("def", 0, 28);
  EXPECT_EQ(page.lines(), (Lines{{"abc", 0}, {"uwvx", 0}, {"def", 0}}));
}

TEST(TextLines, PiecesUnderALineAcrossAShadowJoinIt) {
  // A line whose ground darkens from 250 to 131 along it, with the lower
  // part of its first syllable under it on the light ground and that of
  // its last on the dark one.
  std::vector<InkComponent> letters;
  for (int i = 0; i < 8; ++i)
    letters.push_back({{i * 20, 0, i * 20 + 14, 12}, false, 100, 250 - 17 * i});
  letters.push_back({{2, 11, 12, 20}, false, 100, 250});
  letters.push_back({{142, 11, 152, 20}, false, 100, 131});
  const std::vector<TextLine> lines = findTextLines(letters, {}, false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].letters.size(), 10u);
}

TEST(TextLines, ADotTakenForALetterStaysWithItsLine) {
  // Where the page's print is small, a full stop of larger print is a
  // letter, too low to make a line of its own.
  Page page;
  page.word("ab", 0, 0).letter('.', 34, 16, 4, 4);
  EXPECT_EQ(page.lines(), (Lines{{"ab.", 0}}));
}

TEST(TextLines, MarksBelongToTheNearestLineOrNone) {
  Page page;
  page.word("ab", 0, 0);
  page.mark(34, 16);   // A full stop after the word.
  page.mark(4, -8);    // A dot over its first letter.
  page.mark(300, 10);  // A speck far away.
  EXPECT_EQ(page.lines(), (Lines{{"ab", 2}}));
}

TEST(TextLines, PunctuationBridgesAWideBlankOnlyOnAClearPage) {
  // A colon with a blank on either side, in a face whose blanks are as
  // wide as its letters: "ab : cd".
  auto colon = [] {
    Page page;
    page.word("ab", 0, 0).word("cd", 78, 0);
    page.mark(46, 6).mark(46, 14);
    return page;
  };
  EXPECT_EQ(colon().lines(), (Lines{{"abcd", 2}}));
  // On a noisy page marks are noise unless they touch a word.
  EXPECT_EQ(colon().lines(true), (Lines{{"ab", 0}, {"cd", 0}}));
}

TEST(TextLines, ALineHoldsAllOfItsInk) {
  // A comma on the letters' rows that hangs below them.
  const std::vector<InkComponent> letters = {{{0, 0, 14, 20}}, {{16, 0, 30, 20}}};
  const std::vector<InkComponent> marks = {{{32, 14, 36, 24}}};
  const std::vector<TextLine> lines = findTextLines(letters, marks, false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].box.right, 36);
  EXPECT_EQ(lines[0].box.bottom, 24);
}

TEST(TextLines, SmallPrintIsKeptAndSpecksAreNot) {
  // "min" in letters five pixels high is print, the dot of its i making it
  // as high as the least readable line; a row of specks as small is not.
  Page page;
  page.letter('m', 0, 20, 4, 5).letter('i', 6, 20, 2, 5).letter('n', 10, 20, 4, 5);
  page.mark(6, 17, 2);
  page.letter('.', 0, 60, 4, 5).letter('.', 6, 60, 4, 5).letter('.', 12, 60, 4, 5);
  EXPECT_EQ(page.lines(), (Lines{{"min", 1}}));
}

TEST(TextLines, NothingToFind) {
  EXPECT_TRUE(Page().lines().empty());
  EXPECT_TRUE(Page().mark(10, 10).lines().empty());
}

}  // namespace
}  // namespace tarnwick::vision
