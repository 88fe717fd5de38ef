#include "file-search/request_search.h"

#include <sys/stat.h>

#include "file-search/grep.h"
#include "file-search/names.h"

namespace tarnwick::search {

namespace {

// Whether path names a folder, following symbolic links. A path holding a
// zero byte names nothing: the system would see only what comes before it.
bool isFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && path.find('\0') == std::string::npos && stat(path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

// A request whose op names no search: answered once its root is checked.
class UnknownOp final : public RequestSearch {
 public:
  using RequestSearch::RequestSearch;

 private:
  bool begin() override {
    setError("unknown op: " + req().op);
    return false;
  }
  searchResult close(bool) override { return {}; }
  bool visit(const std::string&, int, const listedEntry&, std::vector<fileJob>&) override {
    return false;
  }
  size_t read(std::vector<fileJob>&, readBuffer&) override { return 0; }
  size_t results() const override { return 0; }
};

}  // namespace

RequestSearch::RequestSearch(const request& req, const std::shared_ptr<Context>& requestContext,
                             Answer answer)
    : req_(req), inner_(Context::make(requestContext.get())), answer_(std::move(answer)) {}

std::shared_ptr<RequestSearch> RequestSearch::make(const request& req,
                                                   const std::shared_ptr<Context>& requestContext,
                                                   Answer answer) {
  if (req.op == "grep") return makeContentSearch(req, requestContext, std::move(answer));
  if (req.op == "names") return makeNameSearch(req, requestContext, std::move(answer));
  return std::make_shared<UnknownOp>(req, requestContext, std::move(answer));
}

std::optional<std::string> RequestSearch::start() {
  started_ = true;
  // The root is tested first, so that it wins over an op that does not exist.
  if (!isFolder(req_.root)) {
    error_ = "not a folder: " + req_.root;
    return std::nullopt;
  }
  walked_ = begin();
  if (!walked_) return std::nullopt;
  return req_.root;
}

void RequestSearch::finish(bool complete) {
  if (!started_) {
    // It ended while it waited for its turn. What needs no walk is answered
    // as ever (a root that is no folder, an op that does not exist, a
    // pattern that does not compile, an empty query); a search is cut short
    // before it began.
    start();
    complete = false;
  }
  response r;
  r.id = req_.id;
  if (!error_.empty()) {
    r.error = error_;
  } else if (walked_) {
    searchResult found = close(complete);
    r.entries = std::move(found.entries);
    r.truncated = found.truncated;
  }
  answer_(r);
  inner_->cancel();
}

}  // namespace tarnwick::search
