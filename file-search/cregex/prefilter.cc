#include "file-search/cregex/prefilter.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace tarnwick::cregex {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The lower-case letter whose case variants are exactly set: {a, A}, ...,
// and {k, K, U+212A KELVIN SIGN} and {s, S, U+017F LONG S}, whose third
// member is not ASCII (see Prefilter::mayMatch).
std::optional<char> asciiLetterPair(const CodePointSet& set) {
  const auto& r = set.ranges();
  if (r.size() < 2 || r.size() > 3) return std::nullopt;
  for (const CodePointRange& range : r) {
    if (range.lo != range.hi) return std::nullopt;
  }
  const char32_t upper = r[0].lo;
  if (upper < 'A' || upper > 'Z' || r[1].lo != upper + 32) return std::nullopt;
  if (r.size() == 3 &&
      !((upper == 'K' && r[2].lo == 0x212A) || (upper == 'S' && r[2].lo == 0x17F))) {
    return std::nullopt;
  }
  if (r.size() == 2 && (upper == 'K' || upper == 'S')) return std::nullopt;
  return static_cast<char>(upper + 32);
}

// How common a byte is in text and code, roughly: higher is more common.
int commonness(unsigned char c) {
  static constexpr std::string_view kByFrequency =
      " etaoinsrhldcumfpgwyb_.,;:()=-\"'/{}[]*<>#0123456789vkxjqz";
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
  const size_t rank = kByFrequency.find(static_cast<char>(c));
  if (c == '\n' || c == '\t') return 250;
  return rank == std::string_view::npos ? 0 : 200 - static_cast<int>(rank);
}

bool equalAt(const char* at, std::string_view needle, bool caseless) {
  if (!caseless) return std::memcmp(at, needle.data(), needle.size()) == 0;
  for (size_t i = 0; i < needle.size(); ++i) {
    if (lowerAscii(at[i]) != needle[i]) return false;
  }
  return true;
}

// Where haystack holds needle at or after from: memchr for the needle's
// rarest byte (in both cases when caseless), then a comparison around each
// hit. npos when nowhere.
size_t findNeedle(std::string_view haystack, size_t from, std::string_view needle, size_t rare,
                  bool caseless) {
  if (haystack.size() < needle.size() || haystack.size() - needle.size() < from) {
    return std::string_view::npos;
  }
  const char c = needle[rare];
  const char other = caseless && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  // Hits of the rare byte can only start a match between these bounds.
  const char* p = haystack.data() + from + rare;
  const char* const last = haystack.data() + (haystack.size() - needle.size()) + rare;
  const char* nextLower = nullptr;
  const char* nextUpper = nullptr;
  while (p <= last) {
    const size_t left = static_cast<size_t>(last - p) + 1;
    if (nextLower == nullptr || nextLower < p) {
      nextLower = static_cast<const char*>(std::memchr(p, c, left));
      if (nextLower == nullptr) nextLower = last + 1;
    }
    if (other != c && (nextUpper == nullptr || nextUpper < p)) {
      nextUpper = static_cast<const char*>(std::memchr(p, other, left));
      if (nextUpper == nullptr) nextUpper = last + 1;
    }
    const char* at = other == c ? nextLower : std::min(nextLower, nextUpper);
    if (at > last) break;
    if (equalAt(at - rare, needle, caseless)) {
      return static_cast<size_t>(at - rare - haystack.data());
    }
    p = at + 1;
  }
  return std::string_view::npos;
}

// Whether no match of node can hold a line feed or depend on where the text
// ends: then a line, given to the engine as text that ends at its line feed,
// has the same matches as it has within the whole text.
bool staysInLine(const Hir& node) {
  switch (node.kind) {
    case Hir::Kind::literal:
      return node.bytes.find('\n') == std::string::npos;
    case Hir::Kind::unicodeClass:
    case Hir::Kind::byteClass:
      return !node.set.contains('\n');
    case Hir::Kind::look:
      // The CRLF anchors look at the byte past a line's end (the line feed
      // after a carriage return), which a line given alone does not have.
      return node.look != Look::end && node.look != Look::startLineCrlf &&
             node.look != Look::endLineCrlf;
    default:
      return std::all_of(node.subs.begin(), node.subs.end(),
                         [](const HirPtr& sub) { return staysInLine(*sub); });
  }
}

}  // namespace

Prefilter Prefilter::of(const Hir& hir) {
  const Hir* top = &hir;
  while (top->kind == Hir::Kind::capture) top = top->subs[0].get();
  std::vector<const Hir*> sequence;
  if (top->kind == Hir::Kind::concat) {
    for (const HirPtr& sub : top->subs) sequence.push_back(sub.get());
  } else {
    sequence.push_back(top);
  }

  // A run that starts the pattern is left to the engine, which looks for a
  // pattern's leading characters at least as fast.
  Prefilter best;
  Prefilter run;
  bool runLeads = true;
  auto endRun = [&] {
    if (!runLeads && run.needle_.size() > best.needle_.size()) best = run;
    run = Prefilter();
    runLeads = false;
  };
  for (const Hir* node : sequence) {
    if (node->kind == Hir::Kind::literal) {
      run.needle_ += node->bytes;
    } else if (const std::optional<char> letter = node->kind == Hir::Kind::unicodeClass
                                                      ? asciiLetterPair(node->set)
                                                      : std::nullopt) {
      run.needle_ += *letter;
      run.caseless_ = true;
    } else {
      endRun();
    }
  }
  endRun();
  if (best.caseless_) {
    for (char& c : best.needle_) c = lowerAscii(c);
    best.hasWideVariant_ = best.needle_.find_first_of("ks") != std::string::npos;
  }
  best.staysInLine_ = !best.needle_.empty() && staysInLine(hir);
  for (size_t i = 1; i < best.needle_.size(); ++i) {
    if (commonness(static_cast<unsigned char>(best.needle_[i])) <
        commonness(static_cast<unsigned char>(best.needle_[best.rare_]))) {
      best.rare_ = i;
    }
  }
  return best;
}

bool Prefilter::mayHoldWideVariant(std::string_view bytes) const {
  // A caseless k or s also matches the Kelvin sign or the long s, which an
  // ASCII comparison cannot see.
  if (!caseless_ || !hasWideVariant_) return false;
  static constexpr std::string_view kKelvin = "\xE2\x84\xAA";
  static constexpr std::string_view kLongS = "\xC5\xBF";
  return bytes.find(kKelvin) != std::string_view::npos ||
         bytes.find(kLongS) != std::string_view::npos;
}

bool Prefilter::mayMatch(std::string_view bytes) const {
  return needle_.empty() || mayHoldWideVariant(bytes) || find(bytes, 0) != std::string_view::npos;
}

bool Prefilter::searchesByLine(std::string_view bytes) const {
  return staysInLine_ && !mayHoldWideVariant(bytes);
}

size_t Prefilter::find(std::string_view bytes, size_t from) const {
  return findNeedle(bytes, from, needle_, rare_, caseless_);
}

}  // namespace tarnwick::cregex
