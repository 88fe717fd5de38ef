#include "vision/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tarnwick::vision {

void emitLines(std::string_view lines) {
  // One write takes them whole unless the system splits it; what is left
  // then follows at once.
  for (size_t written = 0; written < lines.size();) {
    const ssize_t n = write(STDOUT_FILENO, lines.data() + written, lines.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EPIPE) {
      std::_Exit(1);  // The host is gone: nothing more can reach it.
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

void emit(const EventObject& object) {
  if (const std::optional<std::string> line = encodeEvent(object)) emitLines(*line);
}

void fail(std::string_view message) {
  emit(EventObject().set("event", std::string("error")).set("message", std::string(message)));
  std::_Exit(1);
}

}  // namespace tarnwick::vision
