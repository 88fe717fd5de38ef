#include "file-search/cregex/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <variant>

#include "file-search/cregex/error_message.h"
#include "file-search/cregex/parser.h"
#include "file-search/cregex/prefilter.h"
#include "file-search/cregex/translate.h"

namespace tarnwick::cregex {

namespace {

// Bounds on one search, so that no pattern can hang a caller.
constexpr uint32_t kMatchLimit = 50'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;
constexpr uint32_t kHeapLimitKiB = 256 * 1024;
constexpr size_t kJitStackBytes = 8 << 20;

// What one thread needs to search with any pattern. Made on the thread's
// first search and kept, so that searching allocates nothing.
class Scratch {
 public:
  static Scratch& forThisThread() {
    thread_local Scratch scratch;
    return scratch;
  }

  pcre2_match_data* data() const { return data_; }
  pcre2_match_context* context() const { return context_; }

 private:
  Scratch()
      : data_(pcre2_match_data_create(1, nullptr)),
        context_(pcre2_match_context_create(nullptr)),
        jitStack_(pcre2_jit_stack_create(32 << 10, kJitStackBytes, nullptr)) {
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_depth_limit(context_, kDepthLimit);
    pcre2_set_heap_limit(context_, kHeapLimitKiB);
    if (jitStack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, jitStack_);
  }
  ~Scratch() {
    pcre2_jit_stack_free(jitStack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
  }

  pcre2_match_data* const data_;
  pcre2_match_context* const context_;
  pcre2_jit_stack* const jitStack_;
};

// The subject pointer PCRE2 accepts for an empty buffer.
const uint8_t* subjectOf(const uint8_t* bytes) {
  static const uint8_t kNothing = 0;
  return bytes != nullptr ? bytes : &kNothing;
}

// PCRE2's own refusals of a pattern that is too big for it.
bool isTooLarge(int error) {
  return error == PCRE2_ERROR_PATTERN_TOO_LARGE || error == PCRE2_ERROR_QUANTIFIER_TOO_BIG ||
         error == PCRE2_ERROR_PATTERN_TOO_COMPLICATED || error == PCRE2_ERROR_HEAP_FAILED ||
         error == PCRE2_ERROR_PARENTHESES_NEST_TOO_DEEP || error == PCRE2_ERROR_TOO_MANY_CAPTURES;
}

}  // namespace

struct Regex::Code {
  Code(pcre2_code* code, Prefilter prefilter) : code(code), prefilter(std::move(prefilter)) {}
  ~Code() { pcre2_code_free(code); }
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;

  pcre2_code* const code;
  const Prefilter prefilter;
};

namespace {

// find_all from position from on; what lies before it is still seen by
// look-behinds.
size_t findAllFrom(const pcre2_code* code, const uint8_t* bytes, size_t length, size_t from,
                   size_t* out, size_t most) {
  const Scratch& scratch = Scratch::forThisThread();
  const uint8_t* subject = subjectOf(bytes);
  size_t count = 0;
  size_t position = from;
  std::optional<size_t> lastEnd;
  while (count < most && position <= length) {
    const int rc =
        pcre2_match(code, subject, length, position, 0, scratch.data(), scratch.context());
    if (rc < 0) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(scratch.data());
    const size_t start = ovector[0];
    const size_t end = ovector[1];
    if (start == end) {
      position = end + 1;
      if (lastEnd == end) continue;
    } else {
      position = end;
    }
    out[2 * count] = start;
    out[2 * count + 1] = end;
    ++count;
    lastEnd = end;
  }
  return count;
}

// find_all for a pattern whose prefilter searches bytes by line: the engine
// sees only the lines that hold the needle, each as text ending at its line
// feed. No match is empty (each holds the needle), so the lines' matches in
// order are the text's.
size_t findAllByLine(const pcre2_code* code, const Prefilter& prefilter, std::string_view bytes,
                     size_t* out, size_t most) {
  const auto* subject = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t count = 0;
  for (size_t from = 0; count < most && from < bytes.size();) {
    const size_t hit = prefilter.find(bytes, from);
    if (hit == std::string_view::npos) break;
    // from starts a line, so the line of the hit starts at or after it.
    const size_t feedBefore = hit == 0 ? std::string_view::npos : bytes.rfind('\n', hit - 1);
    const size_t lineStart = feedBefore == std::string_view::npos ? 0 : feedBefore + 1;
    const size_t feedAfter = bytes.find('\n', hit);
    const size_t lineEnd = feedAfter == std::string_view::npos ? bytes.size() : feedAfter;
    count += findAllFrom(code, subject, lineEnd, lineStart, out + 2 * count, most - count);
    from = lineEnd + 1;
  }
  return count;
}

// The least number of states that pattern needs when it is plain:
// characters, escaped punctuation, ".", "^", "$" and "|" only. Each
// character or escape is one item (a literal, a class or an assertion) of
// one state at least; a letter of a case-insensitive pattern is a class of
// itself and its other case, three states at least. None when pattern
// holds anything else (groups, classes, repetitions, white space,
// comments), whose items only reading it can tell.
std::optional<uint64_t> plainStates(std::string_view pattern, bool caseInsensitive) {
  // What each byte is to the count.
  enum : uint8_t { kItem, kEscape, kOther, kNone };
  static const auto kinds = [] {
    std::array<uint8_t, 256> k{};
    for (int c = 0x80; c < 0xC0; ++c) k[c] = kNone;  // Continuation bytes.
    for (const char c : std::string_view("([{*+?}])# \t\n\v\f\r"))
      k[static_cast<uint8_t>(c)] = kOther;
    k['|'] = kNone;
    k['\\'] = kEscape;
    return k;
  }();
  const uint64_t letterStates = caseInsensitive ? 3 : 1;
  uint64_t states = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    switch (kinds[static_cast<uint8_t>(pattern[i])]) {
      case kItem:
        states += (pattern[i] | 0x20) >= 'a' && (pattern[i] | 0x20) <= 'z' ? letterStates : 1;
        break;
      case kEscape:
        if (i + 1 == pattern.size() || !std::ispunct(static_cast<unsigned char>(pattern[i + 1]))) {
          return std::nullopt;
        }
        ++i;
        ++states;
        break;
      case kOther:
        return std::nullopt;
      default:
        break;
    }
  }
  return states;
}

}  // namespace

size_t find_all(const pcre2_code* code, const uint8_t* bytes, size_t length, size_t* out,
                size_t most) {
  return findAllFrom(code, bytes, length, 0, out, most);
}

bool Regex::IsMatch(std::string_view bytes) const {
  if (code_->prefilter.searchesByLine(bytes)) {
    size_t match[2];
    return findAllByLine(code_->code, code_->prefilter, bytes, match, 1) == 1;
  }
  if (!code_->prefilter.mayMatch(bytes)) return false;
  const Scratch& scratch = Scratch::forThisThread();
  return pcre2_match(code_->code, subjectOf(reinterpret_cast<const uint8_t*>(bytes.data())),
                     bytes.size(), 0, 0, scratch.data(), scratch.context()) >= 0;
}

std::vector<int64_t> Regex::FindAll(std::string_view bytes, int64_t most) const {
  if (most <= 0) return {};
  if (!code_->prefilter.searchesByLine(bytes) && !code_->prefilter.mayMatch(bytes)) return {};
  // No buffer holds more matches than it has bytes plus one (the empty
  // matches between them), so a larger most needs no room.
  const size_t room = std::min<uint64_t>(static_cast<uint64_t>(most), bytes.size() + 1);
  std::vector<size_t> offsets(2 * room);
  const size_t n = code_->prefilter.searchesByLine(bytes)
                       ? findAllByLine(code_->code, code_->prefilter, bytes, offsets.data(), room)
                       : find_all(code_->code, reinterpret_cast<const uint8_t*>(bytes.data()),
                                  bytes.size(), offsets.data(), room);
  return std::vector<int64_t>(offsets.begin(), offsets.begin() + 2 * n);
}

CompileResult Compile(std::string_view pattern, uint32_t flags) {
  // A plain pattern too long for the size limit is refused before anything
  // is built; others are counted as they are read.
  if (const std::optional<uint64_t> states = plainStates(pattern, (flags & kCaseInsensitive) != 0);
      states && *states > kMostStates) {
    return {std::nullopt, sizeLimitMessage()};
  }
  std::variant<Parsed, SyntaxError, TooLarge> parsed = parse(pattern, flags);
  if (const auto* error = std::get_if<SyntaxError>(&parsed)) {
    return {std::nullopt, syntaxErrorMessage(pattern, *error)};
  }
  if (std::holds_alternative<TooLarge>(parsed)) return {std::nullopt, sizeLimitMessage()};
  const Hir& hir = *std::get<Parsed>(parsed).hir;
  if (compiledSizeEstimate(hir) > kSizeLimit) return {std::nullopt, sizeLimitMessage()};

  const std::string translated = toPcre2(hir);
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                    PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_CIRCUMFLEX |
                        PCRE2_NO_AUTO_CAPTURE,
                    &error, &offset, context);
  pcre2_compile_context_free(context);
  if (code == nullptr) {
    if (isTooLarge(error)) return {std::nullopt, sizeLimitMessage()};
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    return {std::nullopt, reinterpret_cast<const char*>(message)};
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // Without JIT the interpreter serves.
  return {Regex(std::make_shared<const Regex::Code>(code, Prefilter::of(hir))), {}};
}

}  // namespace tarnwick::cregex
