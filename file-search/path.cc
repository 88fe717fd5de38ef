/*
 * Cleans paths by lexical rules in one pass over their slash-separated elements. joinPath skips
 * that pass when the joined text is already clean.
 */
#include "file-search/path.h"

namespace tarnwick::search {

namespace {

// True when cleanPath would return path unchanged. Conservative: a path with
// any ".." element counts as unclean.
bool isClean(std::string_view path) {
  if (path.empty()) return false;
  size_t i = path.front() == '/' ? 1 : 0;
  if (i == path.size()) return true;  // "/"
  for (;;) {
    const size_t end = std::min(path.find('/', i), path.size());
    const std::string_view element = path.substr(i, end - i);
    // An empty element comes from a doubled or trailing slash; any of these three cases sends the
    // path through cleanPath.
    if (element.empty() || element == "." || element == "..") return false;
    if (end == path.size()) return true;
    i = end + 1;
  }
}

}  // namespace

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::string out;
  out.reserve(path.size());
  if (rooted) out.push_back('/');
  const size_t floor = out.size();  // ".." never removes below this point.
  size_t i = 0;
  while (i < path.size()) {
    const size_t end = std::min(path.find('/', i), path.size());
    const std::string_view element = path.substr(i, end - i);
    i = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // Is there an element to remove, and is it not itself ".."?
      const size_t last = out.rfind('/');
      // The last kept element starts after the last slash at or above floor. For "a/b" with floor
      // 0, start is 2 and the element is "b".
      const size_t start = last == std::string::npos || last < floor ? floor : last + 1;
      if (out.size() > floor && std::string_view(out).substr(start) != "..") {
        // Cuts the element together with the slash before it, so "a/b" becomes "a". For "a", start
        // is 0 and the result is empty, which returns "." if nothing follows.
        out.resize(start > floor ? start - 1 : floor);
      } else if (!rooted) {
        // A relative path keeps a ".." it cannot cancel, as in "../x". A rooted path drops it,
        // since nothing lies above "/".
        if (out.size() > floor) out.push_back('/');
        out += "..";
      }
      continue;
    }
    if (out.size() > floor) out.push_back('/');
    out += element;
  }
  if (out.empty()) return ".";
  return out;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return cleanPath(name);
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined.append(folder).push_back('/');
  joined.append(name);
  if (isClean(joined)) return joined;
  return cleanPath(joined);
}

}  // namespace tarnwick::search
