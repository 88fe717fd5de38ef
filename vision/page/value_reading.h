// Values (numbers, addresses, keys, tokens) read from two views of the
// same small print. The engine reads small print enlarged; the enlargement
// blurs the shapes that tell like characters apart (the dot in a
// monospaced zero becomes the waist of an eight, a period is lost), and
// one step more of it blurs them otherwise. A word that may hold a value
// is read in both views, and the reading the engine trusts more is kept:
// whole, never a mix of the two, so no value is reported that neither
// reading printed; only a joining mark that one view shows between two
// glyphs of the other's reading, and nothing else changed, is given back.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::vision {

// Whether a word as the engine read it (UTF-8) may hold a value that a
// detector reports: it holds six Latin letters, digits and joining marks
// or more, among them three digits, an at sign, an underscore, or a
// period, slash, hyphen or colon between two other characters.
bool mayHoldValue(std::string_view word);

// Where again is word with one joining mark (a period, hyphen or at sign)
// put in, and nothing else changed: the index of that mark in again; none
// otherwise. (A reading that puts a mark between two glyphs of a word
// gives back a mark that the other view lost.)
std::optional<size_t> markPutIn(std::span<const std::string> word,
                                std::span<const std::string> again);

// Of the confidences (0 to 100) of readings of one word, the first being
// the reading at hand: the index of the reading to keep, the first unless
// another was read with more confidence.
size_t trustedReading(std::span<const double> confidences);

// Whether again, another reading of the glyphs (UTF-8) of word, differs
// from it by few edits (kMostValueEdits): glyphs read otherwise, and marks
// (neither letters nor digits) put in or left out; marks read as other
// marks, however many, count for none. A reading that puts in or leaves out
// a letter or digit reads other ink, or the same ink worse.
bool nearReading(std::span<const std::string> word, std::span<const std::string> again);

// Whether the sensitive-data rules report all of word (UTF-8) when it
// stands between before and after (the rest of its line as read): a
// reading of a value that the rules accept whole (a card number whose Luhn
// sum holds, an address with its periods and at sign, a phone number of a
// real plan) is more likely right than one they reject in part.
bool reportedWhole(std::string_view before, std::string_view word, std::string_view after);

}  // namespace tarnwick::vision
