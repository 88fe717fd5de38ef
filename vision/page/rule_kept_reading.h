// Strokes drawn on a rule, read with the rule kept. Taking an underline
// out of the print it touches can only take strokes away: where a Hangul
// syllable's final consonant stands on the rule, its foot is the rule's own
// row and goes with it (담 then reads 닥, 울 reads 움), and an underscore on
// the underline goes whole (`user_name` reads with a blank). A line that
// touches a lone rule is read twice, with the rule taken out and with it
// kept under the print, and the second reading gives the first those
// strokes back.
#pragma once

#include "vision/page/read_line.h"

namespace tarnwick::vision {

// apart with what kept reads of the strokes on the rule:
// - the syllables of each run of Hangul syllables (glyphs joined without a
//   blank) that kept reads with another final consonant (not none), with
//   more confidence, where kept reads as many syllables and nothing else
//   over the run, each standing over one of apart's (its middle within
//   that glyph's columns);
// - an underscore that kept reads in a blank of apart (its middle between
//   the two glyphs beside it), in place of the blank.
// Nothing else of apart changes: a syllable is one UTF-16 unit and three
// bytes in either reading, and a blank and an underscore one and one, so
// the glyphs' ranges stay (the underscore's glyph, kept's, goes in).
ReadLine withStrokesOnRule(ReadLine apart, const ReadLine& kept);

}  // namespace tarnwick::vision
