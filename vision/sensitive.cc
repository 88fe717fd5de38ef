#include "vision/sensitive.h"

namespace tarnwick::vision {

// The detection rules are not built yet: no line holds a finding.
std::vector<Match> findSensitive(const icu::UnicodeString&) { return {}; }

}  // namespace tarnwick::vision
