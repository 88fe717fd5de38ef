// The scanner's output: event objects, written as compact JSON, one per line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick::vision {

class EventObject;

// x, y, width and height as fractions of the image, origin at the top left.
using Box = std::array<double, 4>;

// What a key of an event object holds. A list holds records, which are event
// objects of their own keys.
using Value = std::variant<std::string, int64_t, double, Box, std::vector<EventObject>>;

// A JSON object: text keys, each present at most once, with their values.
// The order of the keys carries no meaning.
class EventObject {
 public:
  // Sets key to value, replacing the value it had.
  EventObject& set(std::string_view key, Value value);

  const std::vector<std::pair<std::string, Value>>& members() const { return members_; }

 private:
  std::vector<std::pair<std::string, Value>> members_;
};

// The object as one compact JSON line, line feed included: strings in UTF-8
// with ", \, / and the control characters escaped, integers as integers, and
// doubles in the shortest form that reads back as the same value. None when
// a double is not finite, which JSON cannot express.
std::optional<std::string> encodeEvent(const EventObject& object);

}  // namespace tarnwick::vision
