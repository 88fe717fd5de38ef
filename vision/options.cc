/*
 * Turns the arguments after the command word into Options. OptionReader walks them once with a
 * single index, which value-taking options advance through next, so a value is never read again as
 * an option or a path. Flags set booleans, --languages and --pages split their values at commas,
 * and --max-pages and --scale are checked through wholeNumber and decimalNumber. The first failure
 * returns its message in place of Options, and parseOptions hands it to fail. A repeated --pages,
 * --max-pages, --scale or path replaces the earlier one.
 */
#include "vision/options.h"

#include <locale.h>
#include <stdlib.h>

#include <limits>

#include "vision/characters.h"
#include "vision/output.h"

namespace tarnwick::vision {

namespace {

// Whether the first two characters of argument are hyphens. A hyphen that
// carries a combining mark is another character.
bool startsWithTwoHyphens(std::string_view argument) {
  // The byte test rejects most arguments cheaply before the argument is split into characters.
  if (argument.size() < 2 || argument.substr(0, 2) != "--") return false;
  const std::vector<std::string_view> characters = charactersOf(argument);
  return characters.size() >= 2 && characters[0] == "-" && characters[1] == "-";
}

// The pieces of value between its comma characters, empty ones left out.
std::vector<std::string> commaPieces(std::string_view value) {
  std::vector<std::string> pieces;
  std::string piece;
  // Splitting by characters keeps a comma that carries a combining mark inside its piece. "a,,b"
  // gives {"a", "b"}, and ",," gives nothing.
  for (const std::string_view character : charactersOf(value)) {
    if (character == ",") {
      // A moved-from string is in an unspecified state, so clear resets it before it is reused.
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += character;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

// One pass over the arguments with one shared index.
class OptionReader {
 public:
  explicit OptionReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  std::variant<Options, std::string> read() {
    Options options;
    for (index_ = 0; index_ < arguments_.size(); ++index_) {
      const std::string& argument = arguments_[index_];
      // Exact matches are tried before the prefix test, so a known option never reaches the
      // unknown-option branch.
      if (argument == "--fast") {
        options.fast = true;
      } else if (argument == "--sensitive-only") {
        options.sensitiveOnly = true;
      } else if (argument == "--words") {
        options.words = true;
      } else if (argument == "--languages") {
        const std::optional<std::string> value = next();
        if (!value) return missingValue(argument);
        std::vector<std::string> languages = commaPieces(*value);
        // A value with no pieces, such as ",", leaves the current list, so at least one language
        // remains.
        if (!languages.empty()) options.languages = std::move(languages);
      } else if (argument == "--pages") {
        const std::optional<std::string> value = next();
        if (!value) return missingValue(argument);
        // Clearing first lets a later --pages replace an earlier one. Bad or non-positive pieces
        // are dropped: "3,x,0,5" gives {3, 5}, and an all-bad value leaves pages empty, which
        // means all pages.
        options.pages.clear();
        for (const std::string& piece : commaPieces(*value)) {
          const std::optional<int64_t> page = wholeNumber(piece);
          if (page && *page >= 1) options.pages.push_back(*page);
        }
      } else if (argument == "--max-pages") {
        const std::optional<std::string> value = next();
        if (!value) return missingValue(argument);
        const std::optional<int64_t> maxPages = wholeNumber(*value);
        // Unlike a bad page, a bad --max-pages value is a failure.
        if (!maxPages || *maxPages < 1) return std::string("invalid --max-pages");
        options.maxPages = *maxPages;
      } else if (argument == "--scale") {
        const std::optional<std::string> value = next();
        if (!value) return missingValue(argument);
        const std::optional<double> scale = decimalNumber(*value);
        // Written so that not-a-number fails too.
        if (!scale || !(*scale > 0) || !(*scale <= 6)) return std::string("invalid --scale");
        options.scale = *scale;
      } else if (startsWithTwoHyphens(argument)) {
        return "unknown option " + argument;
      } else {
        // Any other argument, "-" included, is the path; a later one replaces it.
        options.path = argument;
      }
    }
    if (options.path.empty()) return std::string("missing path");
    return options;
  }

 private:
  // The argument after the current one, which becomes current; none when
  // there is no argument left.
  std::optional<std::string> next() {
    // When nothing follows, the index stays on the option, and the caller names that option in its
    // message.
    if (index_ + 1 >= arguments_.size()) return std::nullopt;
    return arguments_[++index_];
  }

  static std::string missingValue(const std::string& option) {
    return "missing value for " + option;
  }

  const std::vector<std::string>& arguments_;
  size_t index_ = 0;
};

}  // namespace

std::variant<Options, std::string> readOptions(const std::vector<std::string>& arguments) {
  return OptionReader(arguments).read();
}

Options parseOptions(const std::vector<std::string>& arguments) {
  std::variant<Options, std::string> read = readOptions(arguments);
  // fail ends the process, so the get below only ever sees Options.
  if (auto* failure = std::get_if<std::string>(&read)) fail(*failure);
  return std::get<Options>(std::move(read));
}

std::optional<int64_t> wholeNumber(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  // Empty text or a lone sign has no digits.
  if (i == text.size()) return std::nullopt;
  // Accumulated as a negative number, whose range reaches the minimum.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Refuses the digit when value * 10 - digit would fall below kMin. The division truncates
    // toward zero, which rounds the negative bound up.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // kMin has no positive counterpart: "9223372036854775808" reaches kMin and is refused, while
  // "-9223372036854775808" returns it.
  if (value == kMin) return std::nullopt;
  return -value;
}

std::optional<double> decimalNumber(std::string_view text) {
  // strtod would skip leading white space itself, so it is refused here; otherwise " 2" would be
  // taken.
  if (text.empty() || std::string_view(" \t\n\v\f\r").find(text[0]) != std::string_view::npos) {
    return std::nullopt;
  }
  // Made once and kept, this locale fixes "." as the decimal point whatever the process locale is.
  static const locale_t posix = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string copy(text);  // strtod reads up to a zero byte.
  char* end = nullptr;
  const double value = strtod_l(copy.c_str(), &end, posix);
  // Trailing characters, or no number at all, leave end short of the text's end: "2x" fails. "nan"
  // is taken whole, and the caller's checks refuse it.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

}  // namespace tarnwick::vision
