#include "file-search/service.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>

#include "file-search/request.h"
#include "file-search/request_search.h"
#include "file-search/scheduler.h"

namespace tarnwick::search {

namespace {

// A large response is written in pieces of about this size while it is
// encoded; a small one in one write.
constexpr size_t kResponsePieceBytes = 256 * 1024;

// budgetMs as a nanosecond duration, clamped to the 64-bit range.
std::chrono::nanoseconds budgetOf(int64_t budgetMs) {
  constexpr int64_t kMaxMs = std::numeric_limits<int64_t>::max() / 1'000'000;
  if (budgetMs > kMaxMs) return std::chrono::nanoseconds::max();
  return std::chrono::milliseconds(budgetMs);
}

}  // namespace

std::shared_ptr<Service> Service::make(int outFd) {
  return std::shared_ptr<Service>(new Service(outFd));
}

void Service::handleLine(std::string_view line) {
  std::optional<request> decoded = decodeRequest(line);
  if (!decoded) return;
  request& req = *decoded;

  if (req.op == "cancel") {
    std::lock_guard lock(cancelMu_);
    if (auto it = cancels_.find(req.target); it != cancels_.end()) it->second->cancel();
    return;
  }

  req.defaults();
  auto context = Context::make(nullptr, deadlineAfter(budgetOf(req.budgetMs)));
  {
    std::lock_guard lock(cancelMu_);
    cancels_[req.id] = context;
  }
  Scheduler::instance().run(RequestSearch::make(
      req, context,
      [self = shared_from_this(), context](const response& r) { self->answer(r, context); }));
}

void Service::answer(const response& r, const std::shared_ptr<Context>& context) {
  writeResponse(r);
  {
    // Only its own entry: a later request with the same id may have
    // replaced it, and must stay within reach of a "cancel".
    std::lock_guard lock(cancelMu_);
    if (auto it = cancels_.find(r.id); it != cancels_.end() && it->second == context) {
      cancels_.erase(it);
    }
  }
  context->cancel();
}

void Service::writeResponse(const response& r) {
  // The line is written while it is encoded, under the lock so that no other
  // line comes between its pieces.
  std::lock_guard lock(writeMu_);
  encodeResponse(r, kResponsePieceBytes, [this](std::string_view piece) {
    for (size_t written = 0; !writeFailed_ && written < piece.size();) {
      const ssize_t n = write(outFd_, piece.data() + written, piece.size() - written);
      if (n > 0) {
        written += static_cast<size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        writeFailed_ = true;
      }
    }
  });
}

}  // namespace tarnwick::search
