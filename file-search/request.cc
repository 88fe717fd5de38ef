#include "file-search/request.h"

#include <unicode/uchar.h>

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/utf8.h"

namespace tarnwick::search {

namespace {

enum class Field { none, id, op, root, query, regex, hidden, limit, perFile, budgetMs, target };

struct FieldName {
  std::string_view key;
  Field field;
};

constexpr std::array<FieldName, 10> kFields{{
    {"id", Field::id},
    {"op", Field::op},
    {"root", Field::root},
    {"query", Field::query},
    {"regex", Field::regex},
    {"hidden", Field::hidden},
    {"limit", Field::limit},
    {"perFile", Field::perFile},
    {"budgetMs", Field::budgetMs},
    {"target", Field::target},
}};

// Equal under Unicode simple case folding, character by character. Both
// texts are well-formed UTF-8.
bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const utf8::Decoded x = utf8::decode(a, i);
    const utf8::Decoded y = utf8::decode(b, j);
    if (x.codePoint != y.codePoint &&
        u_foldCase(static_cast<UChar32>(x.codePoint), U_FOLD_CASE_DEFAULT) !=
            u_foldCase(static_cast<UChar32>(y.codePoint), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
    i += x.length;
    j += y.length;
  }
  return i == a.size() && j == b.size();
}

Field fieldOf(std::string_view key) {
  for (const FieldName& f : kFields) {
    if (f.key == key) return f.field;
  }
  for (const FieldName& f : kFields) {
    if (equalFold(f.key, key)) return f.field;
  }
  return Field::none;
}

bool isIntegerField(Field f) {
  return f == Field::id || f == Field::limit || f == Field::perFile || f == Field::budgetMs ||
         f == Field::target;
}

bool isTextField(Field f) { return f == Field::op || f == Field::root || f == Field::query; }

bool isFlagField(Field f) { return f == Field::regex || f == Field::hidden; }

// Fills a request from the parser's events; returning false stops the parse
// and refuses the line.
class RequestReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit RequestReader(request& out) : out_(out) {}

  bool null() override {
    // At the top the whole request is null; below it a null changes nothing.
    return endValue();
  }
  bool boolean(bool value) override {
    if (depth_ == 0) return false;
    if (isMember()) {
      if (!isFlagField(field_)) return false;
      (field_ == Field::regex ? out_.regex : out_.hidden) = value;
    }
    return endValue();
  }
  bool number_integer(number_integer_t value) override { return integer(value); }
  bool number_unsigned(number_unsigned_t value) override {
    if (isMember() && value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return false;
    }
    return integer(static_cast<int64_t>(value));
  }
  bool number_float(number_float_t, const string_t&) override {
    // Fractions, exponents and integers beyond 64 bits all land here.
    if (depth_ == 0 || isMember()) return false;
    return endValue();
  }
  bool string(string_t& value) override {
    if (depth_ == 0) return false;
    if (isMember()) {
      if (!isTextField(field_)) return false;
      textField() = std::move(value);
    }
    return endValue();
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return startNested(); }
  bool key(string_t& key) override {
    if (depth_ == 1) field_ = fieldOf(key);
    return true;
  }
  bool end_object() override { return endNested(); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // The top value must be an object or null.
    return startNested();
  }
  bool end_array() override { return endNested(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // The value being read belongs to a field of the request.
  bool isMember() const { return depth_ == 1 && field_ != Field::none; }

  bool integer(int64_t value) {
    if (depth_ == 0) return false;
    if (isMember()) {
      if (!isIntegerField(field_)) return false;
      integerField() = value;
    }
    return endValue();
  }

  bool startNested() {
    if (isMember()) return false;  // No field holds a list or an object.
    ++depth_;
    return true;
  }

  bool endNested() {
    --depth_;
    return endValue();
  }

  // After a complete value: at the top there must be nothing more; in the
  // request object the next key decides the field again.
  bool endValue() {
    if (depth_ == 0) {
      if (topSeen_) return false;
      topSeen_ = true;
    } else if (depth_ == 1) {
      field_ = Field::none;
    }
    return true;
  }

  std::string& textField() {
    return field_ == Field::op ? out_.op : field_ == Field::root ? out_.root : out_.query;
  }

  int64_t& integerField() {
    switch (field_) {
      case Field::id:
        return out_.id;
      case Field::limit:
        return out_.limit;
      case Field::perFile:
        return out_.perFile;
      case Field::budgetMs:
        return out_.budgetMs;
      default:
        return out_.target;
    }
  }

  request& out_;
  int depth_ = 0;  // 1 inside the request object.
  Field field_ = Field::none;
  bool topSeen_ = false;
};

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of the \uXXXX escape at text[at], or -1 when there is none.
int escapedUnit(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  for (size_t k = at + 2; k < at + 6; ++k) {
    if (!isHex(text[k])) return -1;
  }
  return std::stoi(std::string(text.substr(at + 2, 4)), nullptr, 16);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isNumberChar(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The end of the well-formed JSON number at text[at], or at when there is none.
size_t numberEnd(std::string_view text, size_t at) {
  size_t i = at;
  auto digits = [&] {
    const size_t from = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i > from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return at;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return at;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return at;
  }
  return i;
}

// Prepares a line for the parser, or refuses it. Three things differ from
// what the parser would do on its own: each byte that is not well-formed
// UTF-8 becomes U+FFFD; each \u escape of a surrogate that is not part of a
// pair becomes \ufffd (the parser would refuse the line); and each number
// that can only be read as a fraction (a fraction, an exponent, or more
// digits than any integer field holds) becomes 0.0, since no field takes
// one and the parser refuses those beyond the range of a double. None of
// these can make malformed JSON well-formed. A byte order mark, which the
// parser would skip, and a zero byte, at which it would stop, refuse the line.
std::optional<std::string> prepareLine(std::string_view line) {
  if (line.starts_with("\xEF\xBB\xBF") || line.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string repaired = utf8::repair(line);
  const std::string_view text = repaired;
  // Built by appending, so the work is linear in the line's length.
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      if (c == '"') {
        inString = true;
      } else if ((c == '-' || isDigit(c)) && (i == 0 || !isNumberChar(text[i - 1]))) {
        const size_t end = numberEnd(text, i);
        if (end != i) {
          const std::string_view number = text.substr(i, end - i);
          const bool fraction = number.find_first_of(".eE") != std::string_view::npos;
          const bool standsAlone = end == text.size() || !isNumberChar(text[end]);
          out += standsAlone && (fraction || number.size() > 21) ? std::string_view("0.0") : number;
          i = end - 1;
          continue;
        }
      }
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      inString = false;
      out.push_back(c);
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    const int unit = escapedUnit(text, i);
    if (unit < 0) {
      // The escaped character goes with its backslash.
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      const int next = escapedUnit(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text.substr(i, 12));  // A valid pair: both escapes.
        i += 11;
        continue;
      }
    }
    out.append(high || low ? std::string_view("\\ufffd") : text.substr(i, 6));
    i += 5;
  }
  return out;
}

}  // namespace

void request::defaults() {
  if (limit <= 0) limit = kDefaultLimit;
  if (perFile <= 0) perFile = kDefaultPerFile;
  if (budgetMs <= 0) budgetMs = kDefaultBudgetMs;
}

std::optional<request> decodeRequest(std::string_view line) {
  const std::optional<std::string> text = prepareLine(line);
  if (!text) return std::nullopt;
  request out;
  RequestReader reader(out);
  try {
    if (!nlohmann::json::sax_parse(*text, &reader, nlohmann::json::input_format_t::json, true)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return out;
}

}  // namespace tarnwick::search
