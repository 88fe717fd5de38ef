// The pattern is read in two passes. The first reads the text into a syntax
// tree that keeps every construct with its byte span; every syntax error comes
// from it, and it tracks only the one flag that changes the reading itself
// (x). The tree is then checked against the nesting limit, and last resolved
// under the flags into the Hir, which is where the errors of meaning arise.
//
// The reader keeps explicit stacks for groups and bracketed classes, so a
// deeply nested pattern cannot exhaust the call stack before the nesting limit
// rejects it; after that check every tree is at most kNestLimit levels deep
// and the later passes may recurse.

#include "file-search/cregex/parser.h"

#include <unicode/uchar.h>

#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "file-search/cregex/error_message.h"
#include "file-search/cregex/unicode_classes.h"

namespace tarnwick::cregex {
namespace {

// ---------------------------------------------------------------------------
// Descriptions.

constexpr const char* kClassEscapeInvalid = "invalid escape sequence found in character class";
constexpr const char* kClassRangeInvalid =
    "invalid character class range, the start must be <= the end";
constexpr const char* kClassRangeLiteral = "invalid range boundary, must be a literal";
constexpr const char* kClassUnclosed = "unclosed character class";
// "decimal literal empty" exists among the descriptions, but every decimal
// is read inside a counted repetition, which reports an empty one as
// kRepetitionCountDecimalEmpty instead.
constexpr const char* kDecimalInvalid = "decimal literal invalid";
constexpr const char* kEscapeHexEmpty = "hexadecimal literal empty";
constexpr const char* kEscapeHexInvalid = "hexadecimal literal is not a Unicode scalar value";
constexpr const char* kEscapeHexInvalidDigit = "invalid hexadecimal digit";
constexpr const char* kEscapeUnexpectedEof =
    "incomplete escape sequence, reached end of pattern prematurely";
constexpr const char* kEscapeUnrecognized = "unrecognized escape sequence";
constexpr const char* kFlagDanglingNegation = "dangling flag negation operator";
constexpr const char* kFlagDuplicate = "duplicate flag";
constexpr const char* kFlagRepeatedNegation = "flag negation operator repeated";
constexpr const char* kFlagUnexpectedEof = "expected flag but got end of regex";
constexpr const char* kFlagUnrecognized = "unrecognized flag";
constexpr const char* kGroupNameDuplicate = "duplicate capture group name";
constexpr const char* kGroupNameEmpty = "empty capture group name";
constexpr const char* kGroupNameInvalid = "invalid capture group character";
constexpr const char* kGroupNameUnexpectedEof = "unclosed capture group name";
constexpr const char* kGroupUnclosed = "unclosed group";
constexpr const char* kGroupUnopened = "unopened group";
constexpr const char* kNestLimitExceeded =
    "exceed the maximum number of nested parentheses/brackets (250)";
constexpr const char* kRepetitionCountInvalid =
    "invalid repetition count range, the start must be <= the end";
constexpr const char* kRepetitionCountDecimalEmpty =
    "repetition quantifier expects a valid decimal";
constexpr const char* kRepetitionCountUnclosed = "unclosed counted repetition";
constexpr const char* kRepetitionMissing = "repetition operator missing expression";
constexpr const char* kSpecialWordBoundaryUnclosed =
    "special word boundary assertion is either unclosed or contains an invalid character";
constexpr const char* kSpecialWordBoundaryUnrecognized =
    "unrecognized special word boundary assertion, valid choices are: start, end, start-half or "
    "end-half";
constexpr const char* kSpecialWordOrRepetitionUnexpectedEof =
    "found either the beginning of a special word boundary or a bounded repetition on a \\b with "
    "an opening brace, but no closing brace";
constexpr const char* kUnicodeClassInvalid = "invalid Unicode character class";
constexpr const char* kUnsupportedBackreference = "backreferences are not supported";
constexpr const char* kUnsupportedLookAround =
    "look-around, including look-ahead and look-behind, is not supported";
constexpr const char* kUnicodeNotAllowed = "Unicode not allowed here";
constexpr const char* kUnicodePropertyNotFound = "Unicode property not found";
constexpr const char* kUnicodePropertyValueNotFound = "Unicode property value not found";

static_assert(kNestLimit == 250, "kNestLimitExceeded spells the limit out");

// Carries a SyntaxError from any depth of reading or resolving up to parse, which catches it and
// returns the error inside.
struct Failure {
  SyntaxError error;
};

// Thrown by countItem when the item count passes kMostStates; parse answers it with TooLarge, and
// the tree is then never checked or resolved.
struct TooManyItems {};

// Never returns, which lets functions such as classLiteral and maybeParseSpecialWordBoundary end
// on a call to it without a return statement.
[[noreturn]] void fail(const char* description, Span span) {
  throw Failure{SyntaxError{description, span}};
}

// ---------------------------------------------------------------------------
// Characters.

constexpr char32_t kEof = 0xFFFFFFFF;  // ch() at the end: equal to no character.
constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Unicode White_Space: what x mode skips and what decimals may be padded with.
bool isWhitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool isHexDigit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that isHexDigit accepted: '7' gives 7, 'C' passes the 'F' test and gives 12,
// and 'c' lies above 'F' and also gives 12.
uint32_t hexValue(char32_t c) {
  if (c <= '9') return c - '0';
  if (c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

bool isAsciiLetterOrDigit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Characters that always have a meaning, and so are escaped to be literal.
bool isMetaCharacter(char32_t c) {
  switch (c) {
    case '\\':
    case '.':
    case '+':
    case '*':
    case '?':
    case '(':
    case ')':
    case '|':
    case '[':
    case ']':
    case '{':
    case '}':
    case '^':
    case '$':
    case '#':
    case '&':
    case '-':
    case '~':
      return true;
    default:
      return false;
  }
}

// Other ASCII that an escape leaves literal. Letters and digits are kept for
// escapes with a meaning, and < > are the word start and end assertions.
bool isSuperfluousEscape(char32_t c) {
  // Checked after isMetaCharacter, so "\@" or "\/" is a literal. Letters and digits fall through
  // to the escape switch, and a non-ASCII character after a backslash is not superfluous, so
  // parseEscape refuses it as unrecognized.
  return c < 0x80 && !isAsciiLetterOrDigit(c) && c != '<' && c != '>';
}

// A name starts with '_' or an alphabetic character; later characters may also be '.', '[', ']' or
// a digit or other number, so "a1" is a valid name and "1a" fails at its first character.
bool isCaptureNameChar(char32_t c, bool first) {
  const bool alphabetic = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
  if (first) return c == '_' || alphabetic;
  if (c == '_' || c == '.' || c == '[' || c == ']' || alphabetic) return true;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// ---------------------------------------------------------------------------
// The syntax tree.

enum class Assertion : uint8_t {
  startLine,  // ^
  endLine,    // $
  startText,  // \A
  endText,    // \z
  // \b and \B; the u flag decides in Resolver::look whether they use Unicode or ASCII word
  // characters.
  wordBoundary,
  notWordBoundary,
  wordStart,  // \< and \b{start}
  wordEnd,    // \> and \b{end}
  wordStartHalf,
  wordEndHalf,
};

enum class PerlKind : uint8_t { digit, space, word };

enum class SetOp : uint8_t { intersection, difference, symmetricDifference };

// How a braced Unicode class was written: {name=value}, {name:value}, {name!=value}, or none for a
// bare name; notEqual flips the class's negation when it is resolved.
enum class UnicodeOp : uint8_t { none, equal, colon, notEqual };

// Flag items are kept in written order with the '-' among them, since every flag after the '-' is
// cleared (see flagState and Resolver::applyFlags).
struct FlagItem {
  char flag;  // i m s U u x, or '-' for the negation.
  Span span;
};

struct Node;
using NodePtr = std::unique_ptr<Node>;

// One node type for every construct; only the fields marked for a node's kind are used. Spans are
// byte offsets into the pattern, start inclusive and end exclusive.
struct Node {
  enum class Kind : uint8_t {
    // Expressions.
    empty,
    flags,  // (?flags): changes the flags for the rest of the group.
    literal,
    dot,
    assertion,
    unicodeClass,  // Also a class set item.
    perlClass,     // Also a class set item.
    bracketed,     // [...]; also a class set item. subs[0] is its set.
    repetition,    // subs[0]
    group,         // subs[0]
    alternation,
    concat,
    // Class set items and operations.
    setEmpty,
    setRange,  // subs[0] and subs[1]: the literal ends.
    setAscii,  // [:name:]
    setUnion,
    setBinaryOp,  // subs[0] op subs[1]
  };

  explicit Node(Kind k, Span s) : kind(k), span(s) {}
  // Not copyable: nodes move between the reader's stacks and their parents only as NodePtr.
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Iterative, so that an unlimited nesting (refused later) frees safely.
  ~Node() {
    std::vector<NodePtr> pending = std::move(subs);
    while (!pending.empty()) {
      NodePtr last = std::move(pending.back());
      pending.pop_back();
      if (!last) continue;  // Moved out into another node.
      // Children move into pending before their parent is destroyed, so each node is destroyed
      // with empty subs and no destructor call nests inside another, however deep the tree.
      for (NodePtr& s : last->subs) pending.push_back(std::move(s));
      last->subs.clear();
    }
  }

  Kind kind;
  Span span;
  char32_t c = 0;         // literal
  bool hexByte = false;   // literal: written \xHH, so a byte outside Unicode mode.
  bool negated = false;   // perlClass, unicodeClass, bracketed, setAscii
  Assertion assertion{};  // assertion
  PerlKind perl{};        // perlClass
  // Points into one of the static ASCII tables below and is never owned; asciiRangeCount is that
  // table's length.
  const CodePointRange* asciiRanges = nullptr;  // setAscii
  size_t asciiRangeCount = 0;
  UnicodeOp unicodeOp = UnicodeOp::none;  // unicodeClass
  std::string name;                       // unicodeClass (property), group (capture name)
  std::string value;                      // unicodeClass with an op
  SetOp setOp{};                          // setBinaryOp
  uint32_t min = 0;                       // repetition
  std::optional<uint32_t> max;
  bool greedy = true;
  // Capturing groups take indices in the order their "(" is read; (?:...) and (?flags:...) keep 0.
  uint32_t captureIndex = 0;  // group: 0 when not capturing.
  bool hasName = false;
  bool hasFlags = false;        // group (?flags:...)
  std::vector<FlagItem> flags;  // flags, group
  std::vector<NodePtr> subs;
};

NodePtr makeNode(Node::Kind kind, Span span) { return std::make_unique<Node>(kind, span); }

NodePtr makeLiteral(Span span, char32_t c) {
  NodePtr n = makeNode(Node::Kind::literal, span);
  n->c = c;
  return n;
}

// The state of x among flag items: set, cleared, or not mentioned.
std::optional<bool> flagState(const std::vector<FlagItem>& items, char flag) {
  // A '-' anywhere before the flag means cleared: for "i-x" the x gives false, for "x-i" true, and
  // with no x at all nullopt.
  bool negated = false;
  for (const FlagItem& item : items) {
    if (item.flag == '-') {
      negated = true;
    } else if (item.flag == flag) {
      return !negated;
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// ASCII classes.

constexpr CodePointRange kAlnum[] = {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}};
constexpr CodePointRange kAlpha[] = {{'A', 'Z'}, {'a', 'z'}};
constexpr CodePointRange kAscii[] = {{0x00, 0x7F}};
constexpr CodePointRange kBlank[] = {{'\t', '\t'}, {' ', ' '}};
constexpr CodePointRange kCntrl[] = {{0x00, 0x1F}, {0x7F, 0x7F}};
constexpr CodePointRange kDigit[] = {{'0', '9'}};
constexpr CodePointRange kGraph[] = {{'!', '~'}};
constexpr CodePointRange kLower[] = {{'a', 'z'}};
constexpr CodePointRange kPrint[] = {{' ', '~'}};
constexpr CodePointRange kPunct[] = {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}};
constexpr CodePointRange kSpace[] = {{'\t', '\r'}, {' ', ' '}};
constexpr CodePointRange kUpper[] = {{'A', 'Z'}};
constexpr CodePointRange kWord[] = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
constexpr CodePointRange kXdigit[] = {{'0', '9'}, {'A', 'F'}, {'a', 'f'}};

struct AsciiClass {
  std::string_view name;
  const CodePointRange* ranges;
  size_t count;
};

template <size_t N>
constexpr AsciiClass asciiClass(std::string_view name, const CodePointRange (&ranges)[N]) {
  return {name, ranges, N};
}

// Looked up by exact name in findAsciiClass; a name not listed makes maybeParseAsciiClass give up.
constexpr AsciiClass kAsciiClasses[] = {
    asciiClass("alnum", kAlnum), asciiClass("alpha", kAlpha),   asciiClass("ascii", kAscii),
    asciiClass("blank", kBlank), asciiClass("cntrl", kCntrl),   asciiClass("digit", kDigit),
    asciiClass("graph", kGraph), asciiClass("lower", kLower),   asciiClass("print", kPrint),
    asciiClass("punct", kPunct), asciiClass("space", kSpace),   asciiClass("upper", kUpper),
    asciiClass("word", kWord),   asciiClass("xdigit", kXdigit),
};

const AsciiClass* findAsciiClass(std::string_view name) {
  for (const AsciiClass& a : kAsciiClasses) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Reading the text into the syntax tree.

class Reader {
 public:
  // ignoreWhitespace is the x flag from the caller; (?x) and (?-x) change it while reading.
  Reader(std::string_view pattern, bool ignoreWhitespace)
      : text_(pattern), ignoreWhitespace_(ignoreWhitespace) {}

  NodePtr read();
  // The highest index handed out, which equals the number of capturing groups, named ones
  // included.
  uint32_t captureCount() const { return captureIndex_; }

 private:
  // A group being read: the concatenation before it, and the group itself;
  // or the alternation being read inside the innermost group (or at the top).
  struct GroupState {
    // With alternation set, the entry holds only the alternatives read so far in the innermost
    // group or at top level; that group's own entry, if there is one, lies just below it.
    NodePtr alternation;  // Set: an alternation; otherwise the two below.
    NodePtr concat;
    NodePtr group;
    bool ignoreWhitespace = false;  // To restore when the group closes.
  };
  // A bracketed class being read (its parent's union and the class), or the
  // left side of a set operation waiting for its right side.
  struct ClassState {
    // An open entry exists for each "[" not yet closed; a closed entry is a pending operation and
    // sits directly above the open entry of its class.
    bool open = true;
    NodePtr parentUnion;  // open
    NodePtr bracketed;    // open
    SetOp op{};           // !open
    NodePtr lhs;          // !open
  };

  bool eof() const { return pos_ >= text_.size(); }
  // kEof compares unequal to every character, so tests such as ch() == '}' are false at the end
  // without a separate eof() check.
  char32_t ch() const { return eof() ? kEof : utf8::decode(text_, pos_).codePoint; }
  size_t chLength() const {
    return eof() ? 0 : static_cast<size_t>(utf8::decode(text_, pos_).length);
  }
  Span here() const { return {pos_, pos_}; }
  Span spanChar() const { return {pos_, pos_ + chLength()}; }
  // Moves past the current character; true when one more follows.
  bool bump() {
    if (eof()) return false;
    pos_ += chLength();
    return !eof();
  }
  // Compares the raw bytes at the position; white space inside the prefix is not skipped, even in
  // x mode.
  bool bumpIf(std::string_view prefix) {
    if (text_.substr(pos_).starts_with(prefix)) {
      pos_ += prefix.size();
      return true;
    }
    return false;
  }
  // Moves past the current character, then skips white space and comments in x mode; true when a
  // character remains.
  bool bumpAndBumpSpace() {
    if (!bump()) return false;
    bumpSpace();
    return !eof();
  }
  void bumpSpace();
  char32_t peek() const;
  char32_t peekSpace() const;

  NodePtr pushGroup(NodePtr concat);
  NodePtr popGroup(NodePtr groupConcat);
  NodePtr popGroupEnd(NodePtr concat);
  NodePtr pushAlternate(NodePtr concat);
  void pushOrAddAlternation(NodePtr concat);
  NodePtr parseGroup();
  std::vector<FlagItem> parseFlags();
  std::string parseCaptureName(Span& nameSpan);
  NodePtr parseUncountedRepetition(NodePtr concat, uint32_t min, std::optional<uint32_t> max);
  NodePtr parseCountedRepetition(NodePtr concat);
  uint32_t parseDecimal(const char* emptyDescription);
  NodePtr parsePrimitive();
  NodePtr parseEscape();
  std::optional<Assertion> maybeParseSpecialWordBoundary(size_t wordBoundaryStart);
  NodePtr parseHex();
  NodePtr parseHexDigits(int digits, bool isX);
  NodePtr parseHexBrace();
  NodePtr parseUnicodeClass();
  NodePtr parsePerlClass();
  NodePtr parseSetClass();
  NodePtr parseSetClassRange();
  NodePtr parseSetClassItem();
  NodePtr parseSetClassOpen(NodePtr& unionNode);
  NodePtr maybeParseAsciiClass();
  NodePtr pushClassOpen(NodePtr parentUnion);
  NodePtr pushClassOp(SetOp op, NodePtr nextUnion);
  NodePtr popClassOp(NodePtr rhs);
  [[noreturn]] void unclosedClassError() const;

  // One more item (a class or a primitive) read.
  void countItem() {
    // items_ counts primitives and whole bracketed classes. With kMostStates = 10485760 / 16 =
    // 655360, the 655361st item throws and the pattern is reported too large.
    if (++items_ > kMostStates) throw TooManyItems{};
  }

  std::string_view text_;
  size_t pos_ = 0;
  uint64_t items_ = 0;
  bool ignoreWhitespace_;
  uint32_t captureIndex_ = 0;
  // Every capture name seen anywhere in the pattern, for the duplicate check.
  std::set<std::string, std::less<>> names_;
  // Open groups and alternations, innermost last, in the two shapes GroupState describes.
  std::vector<GroupState> groups_;
  // Open bracketed classes and pending set operations, innermost last.
  std::vector<ClassState> classes_;
};

// An empty concatenation becomes an empty node over the same span, and a single item stands for
// itself, so the body of "(a)" is just the literal.
NodePtr intoAst(NodePtr concat) {
  if (concat->subs.empty()) return makeNode(Node::Kind::empty, concat->span);
  if (concat->subs.size() == 1) return std::move(concat->subs.front());
  return concat;
}

// The union's span runs from its first item to its last; before the first item it keeps the
// position it was made at.
void unionPush(Node& unionNode, NodePtr item) {
  if (unionNode.subs.empty()) unionNode.span.start = item->span.start;
  unionNode.span.end = item->span.end;
  unionNode.subs.push_back(std::move(item));
}

// An empty union becomes setEmpty, and a one-item union is replaced by its item.
NodePtr unionIntoItem(NodePtr unionNode) {
  if (unionNode->subs.empty()) return makeNode(Node::Kind::setEmpty, unionNode->span);
  if (unionNode->subs.size() == 1) return std::move(unionNode->subs.front());
  return unionNode;
}

// Has no effect outside x mode. In x mode it skips Unicode white space and "#" comments, each
// comment up to and including its line feed, or to the end.
void Reader::bumpSpace() {
  if (!ignoreWhitespace_) return;
  while (!eof()) {
    const char32_t c = ch();
    if (isWhitespace(c)) {
      bump();
    } else if (c == '#') {
      bump();
      while (!eof()) {
        const char32_t inComment = ch();
        bump();
        if (inComment == '\n') break;
      }
    } else {
      break;
    }
  }
}

// The character after the current one, or kEof when there is none.
char32_t Reader::peek() const {
  if (eof()) return kEof;
  const size_t next = pos_ + chLength();
  return next < text_.size() ? utf8::decode(text_, next).codePoint : kEof;
}

// The next character after the current one that is not white space, in x
// mode. A comment is entered at "#" but any other character ends the look.
char32_t Reader::peekSpace() const {
  if (!ignoreWhitespace_) return peek();
  if (eof()) return kEof;
  size_t start = pos_ + chLength();
  bool inComment = false;
  for (size_t i = start; i < text_.size();) {
    const utf8::Decoded d = utf8::decode(text_, i);
    if (isWhitespace(d.codePoint)) {
      // Skipped.
    } else if (!inComment && d.codePoint == '#') {
      inComment = true;
    } else {
      start = i;
      break;
    }
    i += static_cast<size_t>(d.length);
  }
  return start < text_.size() ? utf8::decode(text_, start).codePoint : kEof;
}

// concat is the sequence being read in the innermost group. Groups and alternations park it on
// groups_ and hand back a fresh one, and repetition operators take its last item. Each branch
// leaves the position after what it read.
NodePtr Reader::read() {
  NodePtr concat = makeNode(Node::Kind::concat, here());
  for (;;) {
    bumpSpace();
    if (eof()) break;
    switch (ch()) {
      case '(':
        concat = pushGroup(std::move(concat));
        break;
      case ')':
        concat = popGroup(std::move(concat));
        break;
      case '|':
        concat = pushAlternate(std::move(concat));
        break;
      case '[':
        // A bracketed class counts once however many members it lists.
        countItem();
        concat->subs.push_back(parseSetClass());
        break;
      case '?':
        concat = parseUncountedRepetition(std::move(concat), 0, 1);
        break;
      case '*':
        concat = parseUncountedRepetition(std::move(concat), 0, std::nullopt);
        break;
      case '+':
        concat = parseUncountedRepetition(std::move(concat), 1, std::nullopt);
        break;
      case '{':
        concat = parseCountedRepetition(std::move(concat));
        break;
      default:
        countItem();
        concat->subs.push_back(parsePrimitive());
        break;
    }
  }
  // At the end of the text any open group is an error, and an open top-level alternation is
  // finished.
  return popGroupEnd(std::move(concat));
}

// The alternative ends where the "|" stands; the next one starts just after it.
NodePtr Reader::pushAlternate(NodePtr concat) {
  concat->span.end = pos_;
  pushOrAddAlternation(std::move(concat));
  bump();
  return makeNode(Node::Kind::concat, here());
}

void Reader::pushOrAddAlternation(NodePtr concat) {
  // The innermost entry already collects alternatives for this group, so the alternative joins
  // them.
  if (!groups_.empty() && groups_.back().alternation) {
    groups_.back().alternation->subs.push_back(intoAst(std::move(concat)));
    return;
  }
  NodePtr alternation = makeNode(Node::Kind::alternation, {concat->span.start, pos_});
  alternation->subs.push_back(intoAst(std::move(concat)));
  // A new alternation entry goes above the group's entry, or alone at top level. Its
  // ignoreWhitespace is never read: popGroup restores from the group entry beneath it.
  groups_.push_back(GroupState{std::move(alternation), nullptr, nullptr, false});
}

// A flags-only group changes x at once and stays in the current sequence, so its effect lasts
// until the enclosing group closes. Any other group parks the sequence and itself and starts its
// body in a fresh sequence.
NodePtr Reader::pushGroup(NodePtr concat) {
  NodePtr group = parseGroup();
  if (group->kind == Node::Kind::flags) {
    if (const std::optional<bool> x = flagState(group->flags, 'x')) ignoreWhitespace_ = *x;
    concat->subs.push_back(std::move(group));
    return concat;
  }
  const bool old = ignoreWhitespace_;
  // The body uses the group's own x flag if it names one, else the outer state, which is saved to
  // restore at the ")".
  const bool inside = flagState(group->flags, 'x').value_or(old);
  groups_.push_back(GroupState{nullptr, std::move(concat), std::move(group), old});
  ignoreWhitespace_ = inside;
  return makeNode(Node::Kind::concat, here());
}

NodePtr Reader::popGroup(NodePtr groupConcat) {
  // A ")" with nothing open, as in "a)", is unopened.
  if (groups_.empty()) fail(kGroupUnopened, spanChar());
  GroupState state = std::move(groups_.back());
  groups_.pop_back();
  NodePtr alternation;
  if (state.alternation) {
    alternation = std::move(state.alternation);
    // An alternation entry needs a group entry beneath it; in "a|b)" there is none, so the ")" is
    // unopened.
    if (groups_.empty() || groups_.back().alternation) fail(kGroupUnopened, spanChar());
    state = std::move(groups_.back());
    groups_.pop_back();
  }
  ignoreWhitespace_ = state.ignoreWhitespace;
  // The body ends at the ")", and the group's span, so far only "(", now reaches past it.
  groupConcat->span.end = pos_;
  bump();
  NodePtr group = std::move(state.group);
  group->span.end = pos_;
  if (alternation) {
    alternation->span.end = groupConcat->span.end;
    alternation->subs.push_back(intoAst(std::move(groupConcat)));
    group->subs.push_back(alternation->subs.size() == 1 ? std::move(alternation->subs.front())
                                                        : std::move(alternation));
  } else {
    group->subs.push_back(intoAst(std::move(groupConcat)));
  }
  // The finished group becomes the last item of the sequence it interrupted, which is current
  // again.
  state.concat->subs.push_back(std::move(group));
  return std::move(state.concat);
}

NodePtr Reader::popGroupEnd(NodePtr concat) {
  concat->span.end = pos_;
  NodePtr ast;
  if (groups_.empty()) {
    ast = intoAst(std::move(concat));
  } else {
    GroupState state = std::move(groups_.back());
    groups_.pop_back();
    // A group left on top is unclosed; its span is still only the "(", which the error points at.
    if (!state.alternation) fail(kGroupUnclosed, state.group->span);
    ast = std::move(state.alternation);
    ast->span.end = pos_;
    ast->subs.push_back(intoAst(std::move(concat)));
  }
  // Below a top-level alternation no group may remain; the one found is the innermost unclosed
  // group.
  if (!groups_.empty()) fail(kGroupUnclosed, groups_.back().group->span);
  return ast;
}

// Reads "(" and what follows up to the group's body: a group node whose span
// is the "(" for now, or a flags node when the group is only (?flags).
NodePtr Reader::parseGroup() {
  const Span openSpan = spanChar();
  bump();
  bumpSpace();
  // Look-around forms are refused before the named-group test, since "?<" would otherwise match
  // the start of "?<=" and "?<!".
  if (bumpIf("?=") || bumpIf("?!") || bumpIf("?<=") || bumpIf("?<!")) {
    fail(kUnsupportedLookAround, {openSpan.start, pos_});
  }
  const Span innerSpan = here();
  if (bumpIf("?P<") || bumpIf("?<")) {
    // The index is taken at the "(", so indices follow the order groups open: in "(a)(?<n>b)" the
    // named group gets 2.
    const uint32_t index = ++captureIndex_;
    Span nameSpan;
    std::string name = parseCaptureName(nameSpan);
    NodePtr group = makeNode(Node::Kind::group, openSpan);
    group->captureIndex = index;
    group->hasName = true;
    group->name = std::move(name);
    return group;
  }
  // After "(?" come flags ending in ")" for a flags-only group, or in ":" before a group body.
  // "(?:" has none and opens a non-capturing group, and "(?" at the end is an unclosed group.
  if (bumpIf("?")) {
    if (eof()) fail(kGroupUnclosed, openSpan);
    std::vector<FlagItem> flags = parseFlags();
    // parseFlags stops only at ':' or ')', so end is one of the two.
    const char32_t end = ch();
    bump();
    if (end == ')') {
      // (?) is read as a repetition operator with nothing before it.
      if (flags.empty()) fail(kRepetitionMissing, innerSpan);
      NodePtr node = makeNode(Node::Kind::flags, {openSpan.start, pos_});
      node->flags = std::move(flags);
      return node;
    }
    NodePtr group = makeNode(Node::Kind::group, openSpan);
    group->hasFlags = true;
    group->flags = std::move(flags);
    return group;
  }
  NodePtr group = makeNode(Node::Kind::group, openSpan);
  group->captureIndex = ++captureIndex_;
  return group;
}

// Reads flags up to the ":" or ")" that ends them, which stays current.
std::vector<FlagItem> Reader::parseFlags() {
  // add refuses any flag already present, which is also how a second '-' is caught, as in
  // "(?i-m-s)".
  std::vector<FlagItem> items;
  std::optional<Span> lastWasNegation;
  const auto add = [&](FlagItem item) {
    for (const FlagItem& x : items) {
      if (x.flag == item.flag) return false;
    }
    items.push_back(item);
    return true;
  };
  while (ch() != ':' && ch() != ')') {
    if (ch() == '-') {
      lastWasNegation = spanChar();
      if (!add({'-', spanChar()})) fail(kFlagRepeatedNegation, spanChar());
    } else {
      lastWasNegation.reset();
      const char32_t c = ch();
      if (c != 'i' && c != 'm' && c != 's' && c != 'U' && c != 'u' && c != 'x' && c != 'R') {
        fail(kFlagUnrecognized, spanChar());
      }
      if (!add({static_cast<char>(c), spanChar()})) fail(kFlagDuplicate, spanChar());
    }
    // Running out before ':' or ')' means the flags were never closed.
    if (!bump()) fail(kFlagUnexpectedEof, here());
  }
  // A '-' as the last item, as in "(?i-)", has nothing to clear.
  if (lastWasNegation) fail(kFlagDanglingNegation, *lastWasNegation);
  return items;
}

// Reads up to the ">", which is consumed; x mode does not skip white space inside a name. "(?<>"
// gives an empty name, and "(?<n" an unclosed one.
std::string Reader::parseCaptureName(Span& nameSpan) {
  if (eof()) fail(kGroupNameUnexpectedEof, here());
  const size_t start = pos_;
  for (;;) {
    if (ch() == '>') break;
    if (!isCaptureNameChar(ch(), pos_ == start)) fail(kGroupNameInvalid, spanChar());
    if (!bump()) break;
  }
  const size_t end = pos_;
  if (eof()) fail(kGroupNameUnexpectedEof, here());
  bump();  // The ">".
  if (end == start) fail(kGroupNameEmpty, {start, start});
  nameSpan = {start, end};
  std::string name(text_.substr(start, end - start));
  // Names must be unique across the whole pattern, not just within one group.
  if (!names_.insert(name).second) fail(kGroupNameDuplicate, nameSpan);
  return name;
}

// Applies ?, * or + to the last item read: "*a" has none and "(?i)*" offers only a flags node, so
// both fail. A "?" directly after makes it lazy; at the end of the text bump returns false and it
// stays greedy.
NodePtr Reader::parseUncountedRepetition(NodePtr concat, uint32_t min,
                                         std::optional<uint32_t> max) {
  if (concat->subs.empty()) fail(kRepetitionMissing, here());
  NodePtr sub = std::move(concat->subs.back());
  concat->subs.pop_back();
  if (sub->kind == Node::Kind::empty || sub->kind == Node::Kind::flags) {
    fail(kRepetitionMissing, here());
  }
  bool greedy = true;
  if (bump() && ch() == '?') {
    greedy = false;
    bump();
  }
  // The repetition spans its operand and the operator, the lazy "?" included.
  NodePtr repetition = makeNode(Node::Kind::repetition, {sub->span.start, pos_});
  repetition->min = min;
  repetition->max = max;
  repetition->greedy = greedy;
  repetition->subs.push_back(std::move(sub));
  concat->subs.push_back(std::move(repetition));
  return concat;
}

// Reads {m}, {m,} or {m,n}: "a{4}" gives 4..4, "a{3,}" gives 3 with no maximum, "a{2,5}" gives
// 2..5. Every error span starts at the "{".
NodePtr Reader::parseCountedRepetition(NodePtr concat) {
  const size_t start = pos_;
  if (concat->subs.empty()) fail(kRepetitionMissing, here());
  NodePtr sub = std::move(concat->subs.back());
  concat->subs.pop_back();
  if (sub->kind == Node::Kind::empty || sub->kind == Node::Kind::flags) {
    fail(kRepetitionMissing, here());
  }
  if (!bumpAndBumpSpace()) fail(kRepetitionCountUnclosed, {start, pos_});
  const uint32_t countStart = parseDecimal(kRepetitionCountDecimalEmpty);
  uint32_t min = countStart;
  std::optional<uint32_t> max = countStart;
  if (eof()) fail(kRepetitionCountUnclosed, {start, pos_});
  if (ch() == ',') {
    if (!bumpAndBumpSpace()) fail(kRepetitionCountUnclosed, {start, pos_});
    if (ch() != '}') {
      max = parseDecimal(kRepetitionCountDecimalEmpty);
    } else {
      max.reset();
    }
  }
  if (eof() || ch() != '}') fail(kRepetitionCountUnclosed, {start, pos_});
  bool greedy = true;
  if (bumpAndBumpSpace() && ch() == '?') {
    greedy = false;
    bump();
  }
  // Checked only after the whole count and its lazy "?" are read, so "a{5,2}" fails with a span
  // from the "{" past the "}".
  if (max && min > *max) fail(kRepetitionCountInvalid, {start, pos_});
  NodePtr repetition = makeNode(Node::Kind::repetition, {sub->span.start, pos_});
  repetition->min = min;
  repetition->max = max;
  repetition->greedy = greedy;
  repetition->subs.push_back(std::move(sub));
  concat->subs.push_back(std::move(repetition));
  return concat;
}

// A decimal number, white space around it allowed in every mode.
uint32_t Reader::parseDecimal(const char* emptyDescription) {
  while (!eof() && isWhitespace(ch())) bump();
  // Padding is skipped before the digits in every mode; between digits only x mode skips it, so
  // there "{1 2}" reads as 12, while outside x mode the "2" is left over and the repetition is
  // unclosed.
  const size_t start = pos_;
  std::string digits;
  while (!eof() && ch() >= '0' && ch() <= '9') {
    digits += static_cast<char>(ch());
    bumpAndBumpSpace();
  }
  const Span span{start, pos_};
  while (!eof() && isWhitespace(ch())) bumpAndBumpSpace();
  // An empty run fails with the caller's description and an empty span where the digits should be.
  if (digits.empty()) fail(emptyDescription, span);
  uint64_t value = 0;
  for (const char d : digits) {
    value = value * 10 + static_cast<uint64_t>(d - '0');
    // The check after each digit keeps the value within 32 bits: "4294967295" is accepted,
    // "4294967296" fails.
    if (value > UINT32_MAX) fail(kDecimalInvalid, span);
  }
  return static_cast<uint32_t>(value);
}

// Outside a class, "^" and "$" become assertions, "." a dot, and every other character, "]" and
// "}" among them, a literal.
NodePtr Reader::parsePrimitive() {
  const char32_t c = ch();
  if (c == '\\') return parseEscape();
  NodePtr node;
  if (c == '.') {
    node = makeNode(Node::Kind::dot, spanChar());
  } else if (c == '^' || c == '$') {
    node = makeNode(Node::Kind::assertion, spanChar());
    node->assertion = c == '^' ? Assertion::startLine : Assertion::endLine;
  } else {
    node = makeLiteral(spanChar(), c);
  }
  bump();
  return node;
}

NodePtr Reader::parseEscape() {
  const size_t start = pos_;
  if (!bump()) fail(kEscapeUnexpectedEof, {start, pos_});
  const char32_t c = ch();
  // Any digit after the backslash, "\0" included, is taken for a backreference and refused.
  if (c >= '0' && c <= '9') fail(kUnsupportedBackreference, {start, spanChar().end});
  NodePtr special;
  if (c == 'x' || c == 'u' || c == 'U') {
    special = parseHex();
  } else if (c == 'p' || c == 'P') {
    special = parseUnicodeClass();
  } else if (c == 'd' || c == 's' || c == 'w' || c == 'D' || c == 'S' || c == 'W') {
    special = parsePerlClass();
  }
  // Hex, Unicode and Perl forms return with their own spans; the start is widened to take in the
  // backslash.
  if (special) {
    special->span.start = start;
    return special;
  }

  bump();
  const Span span{start, pos_};
  // Escaped meta characters and other ASCII punctuation stand for themselves, with a span over
  // both characters.
  if (isMetaCharacter(c) || isSuperfluousEscape(c)) return makeLiteral(span, c);
  const auto assertion = [&](Assertion kind) {
    NodePtr node = makeNode(Node::Kind::assertion, span);
    node->assertion = kind;
    return node;
  };
  switch (c) {
    case 'a':
      return makeLiteral(span, 0x07);
    case 'f':
      return makeLiteral(span, 0x0C);
    case 't':
      return makeLiteral(span, '\t');
    case 'n':
      return makeLiteral(span, '\n');
    case 'r':
      return makeLiteral(span, '\r');
    case 'v':
      return makeLiteral(span, 0x0B);
    case 'A':
      return assertion(Assertion::startText);
    case 'z':
      return assertion(Assertion::endText);
    case 'b': {
      NodePtr node = assertion(Assertion::wordBoundary);
      // When the braces do not name a boundary, the position stays at "{" and read takes it as a
      // counted repetition, so "\b{2}" repeats \b twice.
      if (!eof() && ch() == '{') {
        if (const std::optional<Assertion> kind = maybeParseSpecialWordBoundary(start)) {
          node->assertion = *kind;
          node->span.end = pos_;
        }
      }
      return node;
    }
    case 'B':
      return assertion(Assertion::notWordBoundary);
    case '<':
      return assertion(Assertion::wordStart);
    case '>':
      return assertion(Assertion::wordEnd);
    // Other letters and non-ASCII characters, as in "\q", are refused.
    default:
      fail(kEscapeUnrecognized, span);
  }
}

// After \b at "{": reads \b{start} and the like, or gives up (back at the
// "{") when what follows cannot be a name, leaving a counted repetition.
std::optional<Assertion> Reader::maybeParseSpecialWordBoundary(size_t wordBoundaryStart) {
  const auto isNameChar = [](char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  };
  const size_t start = pos_;
  // "\b{" at the end can be neither form; the span starts at the backslash.
  if (!bumpAndBumpSpace()) fail(kSpecialWordOrRepetitionUnexpectedEof, {wordBoundaryStart, pos_});
  const size_t contentsStart = pos_;
  // Only a letter or '-' can begin a boundary name; anything else rewinds to the "{".
  if (!isNameChar(ch())) {
    pos_ = start;
    return std::nullopt;
  }
  std::string name;
  while (!eof() && isNameChar(ch())) {
    name += static_cast<char>(ch());
    bumpAndBumpSpace();
  }
  // In x mode white space around name characters is skipped, so "\b{ start }" reads as "start".
  if (eof() || ch() != '}') fail(kSpecialWordBoundaryUnclosed, {start, pos_});
  const size_t end = pos_;
  bump();
  if (name == "start") return Assertion::wordStart;
  if (name == "end") return Assertion::wordEnd;
  if (name == "start-half") return Assertion::wordStartHalf;
  if (name == "end-half") return Assertion::wordEndHalf;
  // A well-formed but unknown name, as in "\b{foo}", fails with a span over the name.
  fail(kSpecialWordBoundaryUnrecognized, {contentsStart, end});
}

NodePtr Reader::parseHex() {
  const char32_t kind = ch();
  if (!bumpAndBumpSpace()) fail(kEscapeUnexpectedEof, here());
  if (ch() == '{') return parseHexBrace();
  return parseHexDigits(kind == 'x' ? 2 : kind == 'u' ? 4 : 8, kind == 'x');
}

// The value of hex digits, when it is a Unicode scalar value.
std::optional<char32_t> scalarValue(const std::string& digits) {
  // Accumulates in 64 bits and stops past 32 bits, then refuses values above 0x10FFFF and the
  // surrogates 0xD800..0xDFFF: "D800" and "110000" give nullopt, "10FFFF" is kept.
  uint64_t value = 0;
  for (const char d : digits) {
    value = value * 16 + hexValue(static_cast<unsigned char>(d));
    if (value > UINT32_MAX) return std::nullopt;
  }
  if (value > kMaxCodePoint || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

NodePtr Reader::parseHexDigits(int count, bool isX) {
  std::string digits;
  const size_t start = pos_;
  // The first digit is current on entry; each later one is reached by bumpAndBumpSpace. "\x4g"
  // fails at the "g", and "\x4" at the end as incomplete.
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !bumpAndBumpSpace()) fail(kEscapeUnexpectedEof, here());
    if (!isHexDigit(ch())) fail(kEscapeHexInvalidDigit, spanChar());
    digits += static_cast<char>(ch());
  }
  // Moves past the last digit; the literal's span starts at the first digit until parseEscape
  // widens it.
  bumpAndBumpSpace();
  const Span span{start, pos_};
  const std::optional<char32_t> c = scalarValue(digits);
  if (!c) fail(kEscapeHexInvalid, span);
  NodePtr literal = makeLiteral(span, *c);
  literal->hexByte = isX;
  return literal;
}

NodePtr Reader::parseHexBrace() {
  const size_t bracePos = pos_;
  const size_t start = spanChar().end;
  std::string digits;
  // Every character up to "}" must be a hex digit; in x mode white space between them is skipped.
  while (bumpAndBumpSpace() && ch() != '}') {
    if (!isHexDigit(ch())) fail(kEscapeHexInvalidDigit, spanChar());
    digits += static_cast<char>(ch());
  }
  if (eof()) fail(kEscapeUnexpectedEof, {bracePos, pos_});
  const size_t end = pos_;
  bumpAndBumpSpace();
  // "\x{}" has no digits; an invalid value is reported over the digits alone.
  if (digits.empty()) fail(kEscapeHexEmpty, {bracePos, pos_});
  const std::optional<char32_t> c = scalarValue(digits);
  if (!c) fail(kEscapeHexInvalid, {start, end});
  return makeLiteral({start, pos_}, *c);
}

NodePtr Reader::parseUnicodeClass() {
  const bool negated = ch() == 'P';
  // On entry ch() is the 'p' or 'P'; parseEscape later widens the class's span to the backslash.
  if (!bumpAndBumpSpace()) fail(kEscapeUnexpectedEof, here());
  NodePtr node = makeNode(Node::Kind::unicodeClass, here());
  node->negated = negated;
  if (ch() == '{') {
    std::string contents;
    while (bumpAndBumpSpace() && ch() != '}') utf8::append(contents, ch());
    if (eof()) fail(kEscapeUnexpectedEof, here());
    bump();
    size_t at;
    // The forms are tried in this order, each splitting at its first occurrence; "!=" comes before
    // "=" so that "a!=b" splits into "a" and "b", not "a!" and "b".
    if ((at = contents.find("!=")) != std::string::npos) {
      node->unicodeOp = UnicodeOp::notEqual;
      node->name = contents.substr(0, at);
      node->value = contents.substr(at + 2);
    } else if ((at = contents.find(':')) != std::string::npos) {
      node->unicodeOp = UnicodeOp::colon;
      node->name = contents.substr(0, at);
      node->value = contents.substr(at + 1);
    } else if ((at = contents.find('=')) != std::string::npos) {
      node->unicodeOp = UnicodeOp::equal;
      node->name = contents.substr(0, at);
      node->value = contents.substr(at + 1);
    } else {
      node->name = std::move(contents);
    }
  } else {
    // Without braces the name is the single next character, as in "\pL"; a backslash there is
    // refused.
    if (ch() == '\\') fail(kUnicodeClassInvalid, spanChar());
    utf8::append(node->name, ch());
    bumpAndBumpSpace();
  }
  node->span.end = pos_;
  return node;
}

NodePtr Reader::parsePerlClass() {
  const char32_t c = ch();
  NodePtr node = makeNode(Node::Kind::perlClass, spanChar());
  bump();
  // The upper-case forms are the negations.
  node->negated = c == 'D' || c == 'S' || c == 'W';
  node->perl = (c == 'd' || c == 'D')   ? PerlKind::digit
               : (c == 's' || c == 'S') ? PerlKind::space
                                        : PerlKind::word;
  return node;
}

// Reads a whole bracketed class, nested ones included, from its "[".
NodePtr Reader::parseSetClass() {
  // unionNode is the union being filled: the items of the innermost open class, or the right side
  // of its pending operation. The first pass meets the opening "[" with classes_ empty.
  NodePtr unionNode = makeNode(Node::Kind::setUnion, here());
  for (;;) {
    bumpSpace();
    if (eof()) unclosedClassError();
    const char32_t c = ch();
    if (c == '[') {
      // An ASCII class is tried only inside a class, so a bare "[:alpha:]" is a class of the
      // letters and ':' it lists.
      if (!classes_.empty()) {
        if (NodePtr ascii = maybeParseAsciiClass()) {
          unionPush(*unionNode, std::move(ascii));
          continue;
        }
      }
      unionNode = pushClassOpen(std::move(unionNode));
    } else if (c == ']') {
      // At "]" a pending operation takes the current union as its right side, then the innermost
      // open class is closed; the outermost is returned, and a nested one joins its parent's
      // union.
      NodePtr set = popClassOp(unionIntoItem(std::move(unionNode)));
      ClassState state = std::move(classes_.back());
      classes_.pop_back();
      bump();
      NodePtr bracketed = std::move(state.bracketed);
      bracketed->span.end = pos_;
      bracketed->subs.push_back(std::move(set));
      if (classes_.empty()) return bracketed;
      unionNode = std::move(state.parentUnion);
      unionPush(*unionNode, std::move(bracketed));
    } else if (c == '&' && peek() == '&') {
      bumpIf("&&");
      unionNode = pushClassOp(SetOp::intersection, std::move(unionNode));
    } else if (c == '-' && peek() == '-') {
      bumpIf("--");
      unionNode = pushClassOp(SetOp::difference, std::move(unionNode));
    } else if (c == '~' && peek() == '~') {
      bumpIf("~~");
      unionNode = pushClassOp(SetOp::symmetricDifference, std::move(unionNode));
    } else {
      unionPush(*unionNode, parseSetClassRange());
    }
  }
}

// A class item: a literal, an escape, or a range between two literals. A "-"
// just before "]" or before another "-" is not a range.
NodePtr Reader::parseSetClassRange() {
  NodePtr first = parseSetClassItem();
  bumpSpace();
  if (eof()) unclosedClassError();
  // A '-' followed by "]" or by another '-' is left for the loop, so "[a-]" holds 'a' and '-'.
  if (ch() != '-' || peekSpace() == ']' || peekSpace() == '-') {
    // An escape that reads as an assertion, such as "\b" or "\A", has no meaning as a member.
    if (first->kind == Node::Kind::assertion) fail(kClassEscapeInvalid, first->span);
    return first;
  }
  if (!bumpAndBumpSpace()) unclosedClassError();
  NodePtr second = parseSetClassItem();
  const Span span{first->span.start, second->span.end};
  // Both ends must be literals, escapes such as "\x41" included, so "[\d-z]" fails at the "\d".
  // They are compared as written, so "[z-a]" fails.
  if (first->kind != Node::Kind::literal) fail(kClassRangeLiteral, first->span);
  if (second->kind != Node::Kind::literal) fail(kClassRangeLiteral, second->span);
  if (first->c > second->c) fail(kClassRangeInvalid, span);
  NodePtr range = makeNode(Node::Kind::setRange, span);
  range->subs.push_back(std::move(first));
  range->subs.push_back(std::move(second));
  return range;
}

NodePtr Reader::parseSetClassItem() {
  // Escapes are read as outside a class, so \d, \p{...} and \x forms work as members.
  if (ch() == '\\') return parseEscape();
  NodePtr literal = makeLiteral(spanChar(), ch());
  bump();
  return literal;
}

// Reads "[", a "^", any leading "-" and a leading "]" (both literal there).
// Returns the class, its set still to come, and sets unionNode to the union
// that its items start.
NodePtr Reader::parseSetClassOpen(NodePtr& unionNode) {
  const size_t start = pos_;
  if (!bumpAndBumpSpace()) fail(kClassUnclosed, {start, pos_});
  bool negated = false;
  if (ch() == '^') {
    negated = true;
    if (!bumpAndBumpSpace()) fail(kClassUnclosed, {start, pos_});
  }
  unionNode = makeNode(Node::Kind::setUnion, here());
  // Leading '-' characters are members, and so is a "]" that comes first: "[]a]" holds ']' and
  // 'a', but in "[-]]" the first "]" closes a class holding '-' and the second is a literal
  // outside.
  while (ch() == '-') {
    unionPush(*unionNode, makeLiteral(spanChar(), '-'));
    if (!bumpAndBumpSpace()) fail(kClassUnclosed, {start, start});
  }
  if (unionNode->subs.empty() && ch() == ']') {
    unionPush(*unionNode, makeLiteral(spanChar(), ']'));
    if (!bumpAndBumpSpace()) fail(kClassUnclosed, {start, pos_});
  }
  // The class's span covers "[" and its leading members for now, which is what an unclosed-class
  // error shows; the closing "]" extends it.
  NodePtr bracketed = makeNode(Node::Kind::bracketed, {start, pos_});
  bracketed->negated = negated;
  return bracketed;
}

// [:name:] or [:^name:]; anything else leaves the position at the "[".
NodePtr Reader::maybeParseAsciiClass() {
  const size_t start = pos_;
  const auto giveUp = [&]() -> NodePtr {
    pos_ = start;
    return nullptr;
  };
  // Each give-up restores the position to the "[", so the text is read again as a nested class:
  // "[[:foo:]]" holds a class of ':', 'f' and 'o'.
  if (!bump() || ch() != ':') return giveUp();
  if (!bump()) return giveUp();
  bool negated = false;
  if (ch() == '^') {
    negated = true;
    if (!bump()) return giveUp();
  }
  const size_t nameStart = pos_;
  // Scans to the next ':' or the end; no white space is skipped inside the brackets.
  while (ch() != ':' && bump()) {
  }
  if (eof()) return giveUp();
  const std::string_view name = text_.substr(nameStart, pos_ - nameStart);
  if (!bumpIf(":]")) return giveUp();
  const AsciiClass* ascii = findAsciiClass(name);
  if (ascii == nullptr) return giveUp();
  NodePtr node = makeNode(Node::Kind::setAscii, {start, pos_});
  node->negated = negated;
  node->asciiRanges = ascii->ranges;
  node->asciiRangeCount = ascii->count;
  return node;
}

NodePtr Reader::pushClassOpen(NodePtr parentUnion) {
  NodePtr nestedUnion;
  NodePtr bracketed = parseSetClassOpen(nestedUnion);
  // The parent's union waits in the new entry until the class's "]" is read.
  classes_.push_back(ClassState{true, std::move(parentUnion), std::move(bracketed), {}, nullptr});
  return nestedUnion;
}

NodePtr Reader::pushClassOp(SetOp op, NodePtr nextUnion) {
  // Any pending operation is completed first, which makes operations left-associative: "[a&&b--c]"
  // is (a && b) -- c. The result becomes the left side, and a fresh union collects the right.
  NodePtr lhs = popClassOp(unionIntoItem(std::move(nextUnion)));
  classes_.push_back(ClassState{false, nullptr, nullptr, op, std::move(lhs)});
  return makeNode(Node::Kind::setUnion, here());
}

// Completes a pending set operation with its right side, if there is one.
// Operations are left-associative and of equal precedence.
NodePtr Reader::popClassOp(NodePtr rhs) {
  // An open entry on top means no operation is pending.
  if (classes_.back().open) return rhs;
  ClassState state = std::move(classes_.back());
  classes_.pop_back();
  NodePtr op = makeNode(Node::Kind::setBinaryOp, {state.lhs->span.start, rhs->span.end});
  op->setOp = state.op;
  op->subs.push_back(std::move(state.lhs));
  op->subs.push_back(std::move(rhs));
  return op;
}

void Reader::unclosedClassError() const {
  // Reports the innermost open "[" with its opening span.
  for (auto it = classes_.rbegin(); it != classes_.rend(); ++it) {
    if (it->open) fail(kClassUnclosed, it->bracketed->span);
  }
  fail(kClassUnclosed, here());  // Not reached: a class is always open here.
}

// ---------------------------------------------------------------------------
// The nesting limit.

bool opensLevel(Node::Kind kind) {
  // With intoAst unwrapping one-item sequences, "((a))" is two levels deep, and "a(b)" is two as
  // well: the concatenation and the group.
  switch (kind) {
    case Node::Kind::bracketed:
    case Node::Kind::repetition:
    case Node::Kind::group:
    case Node::Kind::alternation:
    case Node::Kind::concat:
    case Node::Kind::setUnion:
    case Node::Kind::setBinaryOp:
      return true;
    default:
      return false;
  }
}

// Fails at the first node, in reading order, that lies deeper than the limit.
void checkNesting(const Node& node, int depth) {
  // The descent stops with a throw at the first level past kNestLimit, so this recursion cannot go
  // far beyond the limit however deep the tree is.
  if (opensLevel(node.kind)) {
    ++depth;
    if (depth > kNestLimit) fail(kNestLimitExceeded, node.span);
  }
  for (const NodePtr& sub : node.subs) checkNesting(*sub, depth);
}

// ---------------------------------------------------------------------------
// Resolving the tree into the Hir.

struct Flags {
  // The flags in force while resolving; parse sets them from its bits, and applyFlags changes them
  // for (?flags) nodes and groups.
  bool caseInsensitive = false;
  bool multiLine = false;
  bool dotMatchesNewLine = false;
  bool swapGreed = false;
  bool unicode = false;
  bool crlf = false;  // Carriage returns end lines too (R).
};

// The largest member outside Unicode mode, so negated sets there stay within single bytes.
constexpr char32_t kMaxByte = 0xFF;

HirPtr makeHir(Hir::Kind kind) {
  auto hir = std::make_unique<Hir>();
  hir->kind = kind;
  return hir;
}

class Resolver {
 public:
  // Walks the checked tree recursively; flags_ is changed by (?flags) nodes for the rest of their
  // group and saved and restored around each group.
  explicit Resolver(Flags flags) : flags_(flags) {}

  HirPtr resolve(const Node& node);

 private:
  void applyFlags(const std::vector<FlagItem>& items);
  HirPtr literal(const Node& node);
  HirPtr classHir(CodePointSet set) const;
  HirPtr look(Assertion assertion) const;
  CodePointSet perlSet(const Node& node) const;
  CodePointSet unicodeSet(const Node& node) const;
  CodePointSet classSet(const Node& node) const;
  char32_t classLiteral(const Node& node) const;
  void foldAndNegate(CodePointSet& set, bool negated) const;
  char32_t maxMember() const { return flags_.unicode ? kMaxCodePoint : kMaxByte; }

  Flags flags_;
};

void Resolver::applyFlags(const std::vector<FlagItem>& items) {
  // Flags before a '-' are set and flags after it cleared: "(?i-s)" turns case folding on and
  // dot-matches-new-line off.
  bool enable = true;
  for (const FlagItem& item : items) {
    switch (item.flag) {
      case '-':
        enable = false;
        break;
      case 'i':
        flags_.caseInsensitive = enable;
        break;
      case 'm':
        flags_.multiLine = enable;
        break;
      case 's':
        flags_.dotMatchesNewLine = enable;
        break;
      case 'U':
        flags_.swapGreed = enable;
        break;
      case 'u':
        flags_.unicode = enable;
        break;
      case 'R':
        flags_.crlf = enable;
        break;
      default:  // x only changes the reading.
        break;
    }
  }
}

HirPtr Resolver::classHir(CodePointSet set) const {
  // In Unicode mode a class matches one whole UTF-8 character, otherwise one byte.
  HirPtr hir = makeHir(flags_.unicode ? Hir::Kind::unicodeClass : Hir::Kind::byteClass);
  hir->set = std::move(set);
  return hir;
}

void Resolver::foldAndNegate(CodePointSet& set, bool negated) const {
  // Folding comes before negation, so "(?i)[^a]" leaves out both 'a' and 'A'.
  if (flags_.caseInsensitive) set.caseFold(!flags_.unicode);
  if (negated) set.negate(maxMember());
}

HirPtr Resolver::literal(const Node& node) {
  HirPtr hir = makeHir(Hir::Kind::literal);
  // A \xHH literal of 0x80 or more outside Unicode mode is one raw byte and is not folded.
  if (!flags_.unicode && node.hexByte && node.c >= 0x80) {
    hir->bytes.push_back(static_cast<char>(node.c));
    return hir;
  }
  // Under case folding a character with other case forms becomes a class, "(?i)a" one of 'a' and
  // 'A', and one without stays a literal. Outside Unicode mode a non-ASCII literal cannot be
  // folded and is refused.
  if (flags_.caseInsensitive) {
    if (flags_.unicode) {
      CodePointSet set = CodePointSet::single(node.c);
      set.caseFold(false);
      if (set.size() > 1) return classHir(std::move(set));
    } else {
      if (node.c >= 0x80) fail(kUnicodeNotAllowed, node.span);
      CodePointSet set = CodePointSet::single(node.c);
      set.caseFold(true);
      if (set.size() > 1) return classHir(std::move(set));
    }
  }
  // Otherwise the code point is stored as UTF-8, so outside Unicode mode a non-ASCII character
  // from the text matches its encoded bytes.
  utf8::append(hir->bytes, node.c);
  return hir;
}

HirPtr Resolver::look(Assertion assertion) const {
  HirPtr hir = makeHir(Hir::Kind::look);
  const bool u = flags_.unicode;
  // Without m, ^ and $ anchor the whole text; with m they anchor lines, and R picks the forms that
  // also treat carriage returns as line ends. \A and \z ignore both flags.
  switch (assertion) {
    case Assertion::startLine:
      hir->look = !flags_.multiLine ? Look::start
                  : flags_.crlf     ? Look::startLineCrlf
                                    : Look::startLine;
      break;
    case Assertion::endLine:
      hir->look = !flags_.multiLine ? Look::end : flags_.crlf ? Look::endLineCrlf : Look::endLine;
      break;
    case Assertion::startText:
      hir->look = Look::start;
      break;
    case Assertion::endText:
      hir->look = Look::end;
      break;
    case Assertion::wordBoundary:
      hir->look = u ? Look::wordUnicode : Look::wordAscii;
      break;
    case Assertion::notWordBoundary:
      hir->look = u ? Look::notWordUnicode : Look::notWordAscii;
      break;
    case Assertion::wordStart:
      hir->look = u ? Look::wordStartUnicode : Look::wordStartAscii;
      break;
    case Assertion::wordEnd:
      hir->look = u ? Look::wordEndUnicode : Look::wordEndAscii;
      break;
    case Assertion::wordStartHalf:
      hir->look = u ? Look::wordStartHalfUnicode : Look::wordStartHalfAscii;
      break;
    case Assertion::wordEndHalf:
      hir->look = u ? Look::wordEndHalfUnicode : Look::wordEndHalfAscii;
      break;
  }
  return hir;
}

// \d \s \w and their negations; never case folded.
CodePointSet Resolver::perlSet(const Node& node) const {
  CodePointSet set;
  if (flags_.unicode) {
    set = node.perl == PerlKind::digit   ? perlDigit()
          : node.perl == PerlKind::space ? perlSpace()
                                         : perlWord();
  } else {
    const CodePointRange* ranges = node.perl == PerlKind::digit   ? kDigit
                                   : node.perl == PerlKind::space ? kSpace
                                                                  : kWord;
    const size_t count = node.perl == PerlKind::digit   ? std::size(kDigit)
                         : node.perl == PerlKind::space ? std::size(kSpace)
                                                        : std::size(kWord);
    set = CodePointSet(std::vector<CodePointRange>(ranges, ranges + count));
  }
  // Negation covers all code points in Unicode mode and bytes 0..255 otherwise.
  if (node.negated) set.negate(maxMember());
  return set;
}

CodePointSet Resolver::unicodeSet(const Node& node) const {
  // \p and \P are refused outside Unicode mode.
  if (!flags_.unicode) fail(kUnicodeNotAllowed, node.span);
  std::optional<std::string_view> value;
  if (node.unicodeOp != UnicodeOp::none) value = node.value;
  UnicodeClassResult result = unicodeClass(node.name, value);
  if (result.error) {
    fail(*result.error == UnicodeClassError::propertyNotFound ? kUnicodePropertyNotFound
                                                              : kUnicodePropertyValueNotFound,
         node.span);
  }
  // "!=" inverts the negation, so "\P{x!=y}" means the same as "\p{x=y}".
  foldAndNegate(result.set, node.negated != (node.unicodeOp == UnicodeOp::notEqual));
  return std::move(result.set);
}

// A class member written as a literal: any character in Unicode mode, else
// an ASCII character or a \xHH byte.
char32_t Resolver::classLiteral(const Node& node) const {
  if (flags_.unicode || node.hexByte || node.c < 0x80) return node.c;
  fail(kUnicodeNotAllowed, node.span);
}

// The members of a class set item or operation. Each bracketed class, ASCII
// class and Unicode class is case folded, then negated; the sides of a set
// operation are folded before it applies.
CodePointSet Resolver::classSet(const Node& node) const {
  switch (node.kind) {
    case Node::Kind::literal:
      return CodePointSet::single(classLiteral(node));
    case Node::Kind::setRange: {
      const char32_t lo = classLiteral(*node.subs[0]);
      const char32_t hi = classLiteral(*node.subs[1]);
      // Range ends are not folded here; the enclosing bracketed class folds the whole set.
      return CodePointSet({{lo, hi}});
    }
    case Node::Kind::setAscii: {
      CodePointSet set(
          std::vector<CodePointRange>(node.asciiRanges, node.asciiRanges + node.asciiRangeCount));
      foldAndNegate(set, node.negated);
      return set;
    }
    case Node::Kind::unicodeClass:
      return unicodeSet(node);
    case Node::Kind::perlClass:
      return perlSet(node);
    case Node::Kind::bracketed: {
      CodePointSet set = classSet(*node.subs[0]);
      foldAndNegate(set, node.negated);
      return set;
    }
    case Node::Kind::setUnion: {
      CodePointSet set;
      for (const NodePtr& item : node.subs) set.unionWith(classSet(*item));
      return set;
    }
    case Node::Kind::setBinaryOp: {
      CodePointSet lhs = classSet(*node.subs[0]);
      CodePointSet rhs = classSet(*node.subs[1]);
      // Each side is folded before the operation, so "(?i)[a-z--A]" takes away both 'A' and 'a'.
      if (flags_.caseInsensitive) {
        lhs.caseFold(!flags_.unicode);
        rhs.caseFold(!flags_.unicode);
      }
      switch (node.setOp) {
        case SetOp::intersection:
          lhs.intersectWith(rhs);
          break;
        case SetOp::difference:
          lhs.subtract(rhs);
          break;
        case SetOp::symmetricDifference:
          lhs.symmetricDifferenceWith(rhs);
          break;
      }
      return lhs;
    }
    default:  // setEmpty
      return CodePointSet();
  }
}

HirPtr Resolver::resolve(const Node& node) {
  switch (node.kind) {
    case Node::Kind::empty:
      return makeHir(Hir::Kind::empty);
    case Node::Kind::flags:
      applyFlags(node.flags);
      return makeHir(Hir::Kind::empty);
    case Node::Kind::literal:
      return literal(node);
    case Node::Kind::dot: {
      // Any character but the ends of lines: a line feed, and in CRLF mode a
      // carriage return.
      CodePointSet set;
      if (!flags_.dotMatchesNewLine) {
        set = CodePointSet::single('\n');
        if (flags_.crlf) set.unionWith(CodePointSet::single('\r'));
      }
      // With the s flag the set is empty before negation, so the dot then matches every character,
      // or every byte outside Unicode mode.
      set.negate(maxMember());
      return classHir(std::move(set));
    }
    case Node::Kind::assertion:
      return look(node.assertion);
    case Node::Kind::unicodeClass:
      return classHir(unicodeSet(node));
    case Node::Kind::perlClass:
      return classHir(perlSet(node));
    case Node::Kind::bracketed:
      return classHir(classSet(node));
    case Node::Kind::repetition: {
      HirPtr sub = resolve(*node.subs[0]);
      HirPtr hir = makeHir(Hir::Kind::repetition);
      hir->min = node.min;
      hir->max = node.max;
      // The U flag swaps greed: under it "a*" is lazy and "a*?" greedy.
      hir->greedy = node.greedy != flags_.swapGreed;
      hir->subs.push_back(std::move(sub));
      return hir;
    }
    case Node::Kind::group: {
      // Flags from the group's own (?flags:...) and from (?flags) nodes inside it end at its ")",
      // since the outer ones are restored.
      const Flags outer = flags_;
      if (node.hasFlags) applyFlags(node.flags);
      HirPtr sub = resolve(*node.subs[0]);
      flags_ = outer;
      // A non-capturing group leaves only its body.
      if (node.captureIndex == 0) return sub;
      HirPtr hir = makeHir(Hir::Kind::capture);
      hir->captureIndex = node.captureIndex;
      if (node.hasName) hir->name = node.name;
      hir->subs.push_back(std::move(sub));
      return hir;
    }
    case Node::Kind::alternation: {
      // Flags set in one alternative stay set in the next ones.
      HirPtr hir = makeHir(Hir::Kind::alternation);
      for (const NodePtr& alternative : node.subs) {
        HirPtr sub = resolve(*alternative);
        // An alternative that resolves to an alternation, as "(?:a|b)" does in "x|(?:a|b)", is
        // flattened, giving three alternatives.
        if (sub->kind == Hir::Kind::alternation) {
          for (HirPtr& s : sub->subs) hir->subs.push_back(std::move(s));
        } else {
          hir->subs.push_back(std::move(sub));
        }
      }
      return hir;
    }
    case Node::Kind::concat: {
      // Flattened, without empties, adjacent literals merged.
      HirPtr hir = makeHir(Hir::Kind::concat);
      const auto add = [&hir](HirPtr item) {
        if (item->kind == Hir::Kind::empty) return;
        // Adjacent literals merge into one, so "(?:ab)c" becomes the single literal "abc" once the
        // group's sequence is flattened in.
        if (item->kind == Hir::Kind::literal && !hir->subs.empty() &&
            hir->subs.back()->kind == Hir::Kind::literal) {
          hir->subs.back()->bytes += item->bytes;
          return;
        }
        hir->subs.push_back(std::move(item));
      };
      for (const NodePtr& item : node.subs) {
        HirPtr sub = resolve(*item);
        if (sub->kind == Hir::Kind::concat) {
          for (HirPtr& s : sub->subs) add(std::move(s));
        } else {
          add(std::move(sub));
        }
      }
      // A sequence left with nothing, such as one of flags only, is empty; a single item stands
      // alone.
      if (hir->subs.empty()) return makeHir(Hir::Kind::empty);
      if (hir->subs.size() == 1) return std::move(hir->subs.front());
      return hir;
    }
    default:  // Class set nodes only occur inside a bracketed class.
      return makeHir(Hir::Kind::empty);
  }
}

}  // namespace

// Reads, checks nesting, then resolves; x goes only to the reader, the other bits to the resolver.
// A Failure from any pass becomes the SyntaxError result, and TooManyItems, thrown while reading,
// becomes TooLarge.
std::variant<Parsed, SyntaxError, TooLarge> parse(std::string_view pattern, uint32_t flags) {
  try {
    Reader reader(pattern, (flags & kIgnoreWhitespace) != 0);
    const NodePtr tree = reader.read();
    checkNesting(*tree, 0);
    Resolver resolver(Flags{
        .caseInsensitive = (flags & kCaseInsensitive) != 0,
        .multiLine = (flags & kMultiLine) != 0,
        .dotMatchesNewLine = (flags & kDotMatchesNewLine) != 0,
        .swapGreed = (flags & kSwapGreed) != 0,
        .unicode = (flags & kUnicode) != 0,
    });
    Parsed parsed;
    parsed.hir = resolver.resolve(*tree);
    // The count comes from the reader, once resolving has succeeded.
    parsed.captureCount = reader.captureCount();
    return parsed;
  } catch (const Failure& failure) {
    return failure.error;
  } catch (const TooManyItems&) {
    return TooLarge{};
  }
}

}  // namespace tarnwick::cregex
