// tarnwick-search: a file search service speaking JSON lines. Each line on
// standard input is one request; each request other than "cancel" gets one
// response line on standard output when its search ends. The process exits
// with status 0 as soon as standard input ends, dropping searches in flight.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "file-search/line_reader.h"
#include "file-search/service.h"

int main() {
  // A host that stops reading must not kill the service; writes just fail.
  std::signal(SIGPIPE, SIG_IGN);
#ifdef F_SETPIPE_SZ
  // Responses can be megabytes long: a larger pipe takes them in fewer
  // writes. Only a hint; the default size works too.
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif

  const auto service = tarnwick::search::Service::make(STDOUT_FILENO);
  tarnwick::search::LineReader reader(STDIN_FILENO);
  std::string line;
  for (;;) {
    const bool more = reader.next(line);
    if (!line.empty()) service->handleLine(line);
    if (!more) break;
  }
  // Searches still running are dropped: leave without waiting for them or
  // running destructors under their feet. Every response is already written.
  std::_Exit(0);
}
