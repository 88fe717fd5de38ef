#include "file-search/service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>

#include "file-search/grep.h"
#include "file-search/names.h"
#include "file-search/task.h"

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

bool isFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

response handle(const std::shared_ptr<Context>& context, const request& request) {
  response r;
  r.id = request.id;
  if (!isFolder(request.root)) {
    r.error = "not a folder: " + request.root;
    return r;
  }
  if (request.op == "grep") {
    contentResult found = searchContents(context, request);
    r.entries = std::move(found.found.entries);
    r.truncated = found.found.truncated;
    r.error = std::move(found.error);
  } else if (request.op == "names") {
    searchResult found = searchNames(context, request);
    r.entries = std::move(found.entries);
    r.truncated = found.truncated;
  } else {
    r.error = "unknown op: " + request.op;
  }
  return r;
}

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
  const std::function<void()> task = [self = shared_from_this(), context, req] {
    self->serveRequest(context, req);
  };
  // Out of threads: answer on this one rather than not at all.
  if (!startTask(task)) task();
}

void Service::serveRequest(const std::shared_ptr<Context>& context, const request& request) {
  struct Forget {
    Service& service;
    int64_t id;
    Context& context;
    ~Forget() { service.forgetRequest(id, context); }
  } forget{*this, request.id, *context};
  writeResponse(handle(context, request));
}

void Service::forgetRequest(int64_t id, Context& context) {
  {
    std::lock_guard lock(cancelMu_);
    cancels_.erase(id);
  }
  context.cancel();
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
