// Runs the scanner's sensitive-data detection over lines of text, so that
// the OCR benchmark can look for the planted values in what another reader
// read with the same rules.
//
//   find < LINES    one line of JSON a line of input: [[kind, text], ...]
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "vision/sensitive.h"

int main() {
  tarnwick::vision::buildDetection();
  std::string line;
  while (std::getline(std::cin, line)) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
    nlohmann::json found = nlohmann::json::array();
    for (const tarnwick::vision::Match& match : tarnwick::vision::findSensitive(text)) {
      std::string piece;
      text.tempSubString(static_cast<int32_t>(match.location), static_cast<int32_t>(match.length))
          .toUTF8String(piece);
      found.push_back({match.kind, piece});
    }
    std::cout << found.dump() << '\n';
  }
}
