// Syllables drawn on a rule, read with the rule kept. Taking an underline
// out of the print it touches can only take strokes away: where a Hangul
// syllable's final consonant stands on the rule, its foot is the rule's own
// row and goes with it (담 then reads 닥, 울 reads 움). A line that touches a
// lone rule is read twice, with the rule taken out and with it kept under
// the print, and the syllables of the second reading replace those of the
// first where the two read the same run of syllables otherwise.
#pragma once

#include "vision/page/read_line.h"

namespace tarnwick::vision {

// apart with the syllables of each run of Hangul syllables (glyphs joined
// without a blank) that kept reads with another final consonant (not none)
// taken from kept, where kept reads as many syllables and nothing else
// over the run, each standing over one of apart's (its middle within that
// glyph's columns). Nothing else of apart changes: a syllable is one UTF-16
// unit and three bytes in either reading, so its glyphs' ranges stay.
ReadLine withSyllablesOf(ReadLine apart, const ReadLine& kept);

}  // namespace tarnwick::vision
