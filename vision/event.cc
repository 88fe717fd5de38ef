/*
 * Writes EventObjects as compact JSON lines. encodeEvent calls appendObject, which writes each key
 * and passes its value to appendValue. Lists of records call back into appendObject, so nesting
 * has no fixed depth. One non-finite double anywhere makes the whole encoding fail.
 */
#include "vision/event.h"

#include <charconv>
#include <cmath>

#include "common/json_text.h"

namespace tarnwick::vision {

namespace {

// Declared ahead because appendValue and appendObject call each other for nested records.
bool appendObject(std::string& out, const EventObject& object);

bool appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  json::appendNumber(out, value);
  return true;
}

// Appends value; false when it holds something JSON cannot express.
bool appendValue(std::string& out, const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    json::appendString(out, *text, json::Escaping::solidus);
    return true;
  }
  if (const auto* integer = std::get_if<int64_t>(&value)) {
    // 24 bytes hold the longest int64_t text, "-9223372036854775808", which is 20 characters.
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, *integer).ptr);
    return true;
  }
  if (const auto* number = std::get_if<double>(&value)) return appendDouble(out, *number);
  if (const auto* box = std::get_if<Box>(&value)) {
    out.push_back('[');
    for (size_t i = 0; i < box->size(); ++i) {
      if (i > 0) out.push_back(',');
      if (!appendDouble(out, (*box)[i])) return false;
    }
    out.push_back(']');
    return true;
  }
  // Only the record-list alternative is left here, since every other alternative returned above.
  const auto& records = std::get<std::vector<EventObject>>(value);
  out.push_back('[');
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out.push_back(',');
    if (!appendObject(out, records[i])) return false;
  }
  out.push_back(']');
  return true;
}

bool appendObject(std::string& out, const EventObject& object) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : object.members()) {
    if (!first) out.push_back(',');
    first = false;
    json::appendString(out, key, json::Escaping::solidus);
    out.push_back(':');
    if (!appendValue(out, value)) return false;
  }
  out.push_back('}');
  return true;
}

}  // namespace

EventObject& EventObject::set(std::string_view key, Value value) {
  // A linear search keeps each key once. A repeated key replaces its value where it stands,
  // keeping its first position.
  for (auto& [k, v] : members_) {
    if (k == key) {
      v = std::move(value);
      return *this;
    }
  }
  members_.emplace_back(std::string(key), std::move(value));
  return *this;
}

std::optional<std::string> encodeEvent(const EventObject& object) {
  std::string line;
  // On failure the partly written line is dropped, so no truncated JSON is returned.
  if (!appendObject(line, object)) return std::nullopt;
  line.push_back('\n');
  return line;
}

}  // namespace tarnwick::vision
