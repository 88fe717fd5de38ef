// Lexical path cleaning: no file system access.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::search {

// The shortest path that names the same place by lexical rules alone:
// repeated slashes become one, "." elements go, a ".." element goes together
// with the element before it (unless that is ".." too), ".." right after the
// leading slash of an absolute path goes, a trailing slash goes. An empty
// result is "." (or "/" for an absolute path).
std::string cleanPath(std::string_view path);

// folder and name joined with "/" and cleaned; an empty folder gives the
// cleaned name alone.
std::string joinPath(std::string_view folder, std::string_view name);

}  // namespace tarnwick::search
