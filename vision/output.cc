#include "vision/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tarnwick::vision {

void emit(const EventObject& object) {
  const std::optional<std::string> line = encodeEvent(object);
  if (!line) return;
  // One write takes the whole line unless the system splits it; what is left
  // then follows at once. A host that closed its end gets nothing more.
  for (size_t written = 0; written < line->size();) {
    const ssize_t n = write(STDOUT_FILENO, line->data() + written, line->size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

void fail(std::string_view message) {
  emit(EventObject().set("event", std::string("error")).set("message", std::string(message)));
  std::_Exit(1);
}

}  // namespace tarnwick::vision
