// The request loop's side of the service: one line in, at most one response
// out, searches running on the scheduler's workers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "file-search/context.h"
#include "file-search/response.h"

namespace tarnwick::search {

class Service : public std::enable_shared_from_this<Service> {
 public:
  // Responses go to outFd, each line whole before the next one starts.
  static std::shared_ptr<Service> make(int outFd);

  // Handles one line from the host. Lines that do not decode are dropped;
  // "cancel" fires the handle stored under its target; any other request is
  // given its defaults, a context with its deadline and an entry in the
  // cancel table, and is handed to the scheduler, which answers it. Never
  // waits for a search.
  void handleLine(std::string_view line);

 private:
  explicit Service(int outFd) : outFd_(outFd) {}

  // Writes r, then lets go of its request's cancel entry and context.
  void answer(const response& r, const std::shared_ptr<Context>& context);
  void writeResponse(const response& r);

  const int outFd_;
  std::mutex writeMu_;
  bool writeFailed_ = false;  // Guarded by writeMu_: nothing more is written.

  std::mutex cancelMu_;
  std::unordered_map<int64_t, std::shared_ptr<Context>> cancels_;  // Guarded by cancelMu_.
};

}  // namespace tarnwick::search
