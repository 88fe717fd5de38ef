#include "file-search/cregex/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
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
  std::variant<Parsed, SyntaxError> parsed = parse(pattern, flags);
  if (const auto* error = std::get_if<SyntaxError>(&parsed)) {
    return {std::nullopt, syntaxErrorMessage(pattern, *error)};
  }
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
