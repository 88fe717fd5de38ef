// Where a printed line has blanks: between the characters the engine read,
// by how far apart they stand against the line's own spacing. The engine's
// word breaks are a guess; it puts blanks into tokens and addresses printed
// without one ("ghp_8KQr 8jay", "10. 20.30.40") and leaves some out.
#pragma once

#include <vector>

namespace tarnwick::vision {

// One character of a line as the engine read it, in reading order.
struct SpacedGlyph {
  int left = 0;  // Its columns on the page, [left, right).
  int right = 0;
  bool digit = false;
  // A mark that joins the parts of numbers, addresses and names without
  // blanks: - . @ / _
  bool joining = false;
  // A character printed in a cell twice as wide as a Latin letter in a
  // monospaced face (a Hangul syllable).
  bool wide = false;
  // A character far narrower or broader than most in a proportional face
  // (i, l, t, punctuation; m, w), as wide as any in a monospaced one.
  bool oddWidth = false;
  // The engine's words on either side of the blank before it make, printed
  // without the blank, one value that the sensitive-data rules report
  // whole (a key, an address).
  bool joinsValue = false;
  bool wordStart = false;    // The engine began a word with it.
  bool engineBlank = false;  // The engine read a blank before it.
  // The widest run of ink-free columns between it and the character before
  // it, in the page's pixels; -1 when it was not measured.
  int gap = -1;
};

// Whether a blank goes before each character of line (never before the
// first), given the height of the line's ink:
// - where the line's characters stand one pitch apart (a monospaced face),
//   there is a blank where two stand a whole empty cell apart, whatever the
//   engine read;
// - elsewhere, between the engine's words, as the engine read it unless
//   the ink plainly says otherwise (the characters all but touch, or stand
//   a word space apart), and between digits by their pitch; where the words
//   make one value without it, only where the ink shows a word space: the
//   two characters stand a word space apart, or farther apart than the
//   line's characters stand by their pitch.
std::vector<bool> blanksOf(const std::vector<SpacedGlyph>& line, int height);

}  // namespace tarnwick::vision
