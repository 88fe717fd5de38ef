/*
 * Writes a response as one JSON line by appending text directly, with no JSON tree built.
 * encodeResponse hands the text to emit in pieces of about pieceBytes each. The single-argument
 * overload collects every piece into the whole line.
 */
#include "file-search/response.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "common/json_text.h"

namespace tarnwick::search {

namespace {

void appendInteger(std::string& out, int64_t value) {
  // 24 bytes hold any int64_t in decimal (at most 19 digits and a minus sign), so to_chars cannot
  // run out of room.
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

void appendBool(std::string& out, bool value) { out += value ? "true" : "false"; }

void appendRanges(std::string& out, const std::vector<utf16Range>& ranges) {
  out.push_back('[');
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('[');
    appendInteger(out, ranges[i][0]);
    out.push_back(',');
    appendInteger(out, ranges[i][1]);
    out.push_back(']');
  }
  out.push_back(']');
}

void appendTextMatch(std::string& out, const textMatch& m) {
  out += "{\"line\":";
  appendInteger(out, m.line);
  out += ",\"text\":";
  json::appendString(out, m.text, json::Escaping::htmlSafe);
  out += ",\"ranges\":";
  appendRanges(out, m.ranges);
  out.push_back('}');
}

void appendEntry(std::string& out, const entry& e) {
  out += "{\"name\":";
  json::appendString(out, e.name, json::Escaping::htmlSafe);
  out += ",\"path\":";
  json::appendString(out, e.path, json::Escaping::htmlSafe);
  out += ",\"directory\":";
  appendBool(out, e.directory);
  out += ",\"hidden\":";
  appendBool(out, e.hidden);
  out += ",\"size\":";
  appendInteger(out, e.size);
  out += ",\"modifiedAt\":";
  json::appendNumber(out, e.modifiedAt);
  out += ",\"extension\":";
  json::appendString(out, e.extension, json::Escaping::htmlSafe);
  // matches and nameRanges are written only when non-empty, so an entry without them has neither
  // key.
  if (!e.matches.empty()) {
    out += ",\"matches\":[";
    for (size_t i = 0; i < e.matches.size(); ++i) {
      if (i > 0) out.push_back(',');
      appendTextMatch(out, e.matches[i]);
    }
    out.push_back(']');
  }
  if (!e.nameRanges.empty()) {
    out += ",\"nameRanges\":";
    appendRanges(out, e.nameRanges);
  }
  out.push_back('}');
}

}  // namespace

void encodeResponse(const response& r, size_t pieceBytes,
                    const std::function<void(std::string_view)>& emit) {
  std::string out;
  // Reserves at most pieceBytes plus 4 KiB. With 10 entries and a large pieceBytes, that is 64 +
  // 2560 + 4096 = 6720 bytes.
  out.reserve(std::min<size_t>(pieceBytes, 64 + r.entries.size() * 256) + 4096);
  out += "{\"id\":";
  appendInteger(out, r.id);
  out += ",\"entries\":[";
  for (size_t i = 0; i < r.entries.size(); ++i) {
    if (i > 0) out.push_back(',');
    appendEntry(out, r.entries[i]);
    // A piece is flushed only after a whole entry, so the line is split only between entries, and
    // a piece can exceed pieceBytes by up to one entry. The closing part always goes out in the
    // final emit.
    if (out.size() >= pieceBytes) {
      emit(out);
      out.clear();
    }
  }
  out += "],\"truncated\":";
  appendBool(out, r.truncated);
  if (!r.error.empty()) {
    out += ",\"error\":";
    json::appendString(out, r.error, json::Escaping::htmlSafe);
  }
  out += "}\n";
  emit(out);
}

std::string encodeResponse(const response& r) {
  std::string line;
  // SIZE_MAX keeps the entry loop from ever flushing, so emit runs exactly once, with the whole
  // line.
  encodeResponse(r, SIZE_MAX, [&](std::string_view piece) { line += piece; });
  return line;
}

}  // namespace tarnwick::search
