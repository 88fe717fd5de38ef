// One request's search as the scheduler runs it: the root checked first,
// then the search that the request's op names, its result answered as the
// request's one response.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "file-search/context.h"
#include "file-search/request.h"
#include "file-search/response.h"
#include "file-search/scheduler.h"
#include "file-search/search_result.h"

namespace tarnwick::search {

class RequestSearch : public Search {
 public:
  using Answer = std::function<void(const response&)>;

  // The search for req (its defaults applied), running under the request's
  // context; answer receives the response, once, on the finishing thread.
  static std::shared_ptr<RequestSearch> make(const request& req,
                                             const std::shared_ptr<Context>& requestContext,
                                             Answer answer);

  // For the kinds of search; see make.
  RequestSearch(const request& req, const std::shared_ptr<Context>& requestContext, Answer answer);

  const std::shared_ptr<Context>& context() const final { return inner_; }
  std::optional<std::string> start() final;
  void finish(bool complete) final;

 protected:
  // Called by start once the root is found to be a folder: true to walk it;
  // false when the request is answered without a walk, with error() set or
  // with nothing to look for.
  virtual bool begin() = 0;
  // Called by finish after a walk: the entries, ordered, and whether the
  // search was cut short. No result is taken after it.
  virtual searchResult close(bool complete) = 0;

  const request& req() const { return req_; }
  void setError(std::string error) { error_ = std::move(error); }

 private:
  const request req_;
  // Ends when the request's context ends, when the search reaches its limit
  // and when it is answered.
  const std::shared_ptr<Context> inner_;
  const Answer answer_;
  std::string error_;
  bool started_ = false;  // start has run.
  bool walked_ = false;   // begin said to walk.
};

}  // namespace tarnwick::search
