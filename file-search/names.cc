#include "file-search/names.h"

#include <mutex>
#include <string>
#include <vector>

#include "file-search/builtin_pattern.h"
#include "file-search/fold.h"

namespace tarnwick::search {

namespace {

// Folders whose contents belong to one application or document.
const BuiltinPattern bundleDirRe(R"((?i)\.(app|bundle|framework|photoslibrary|musiclibrary)$)");

class NameSearch final : public RequestSearch {
 public:
  using RequestSearch::RequestSearch;

 private:
  bool begin() override {
    query_ = fold(trimSpace(req().query));
    return !query_.empty();
  }

  bool visit(const std::string& folder, int depth, const listedEntry& listed,
             std::vector<fileJob>&) override {
    const std::string& name = listed.name;
    if (!req().hidden && !name.empty() && name.front() == '.') return false;

    thread_local std::string folded;
    foldInto(name, folded);
    if (folded.find(query_) != std::string::npos) {
      entry found = entryOf(folder, name, listed.isFolder(), depth);
      std::lock_guard lock(mu_);
      if (!closed_ && results_.size() < static_cast<size_t>(req().limit)) {
        results_.push_back(std::move(found));
      }
      if (results_.size() >= static_cast<size_t>(req().limit)) {
        truncated_ = true;
        context()->cancel();
      }
    }

    if (name == "node_modules") return false;
    return !listed.isFolder() || !bundleDirRe.matches(name);
  }

  size_t read(std::vector<fileJob>&, readBuffer&) override { return 0; }

  size_t results() const override {
    std::lock_guard lock(mu_);
    return results_.size();
  }

  searchResult close(bool complete) override {
    searchResult result;
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      result.entries = std::move(results_);
      result.truncated = truncated_ || !complete;
    }
    sortByDepth(result.entries);
    return result;
  }

  std::string query_;  // Trimmed and folded; not empty once begun.
  mutable std::mutex mu_;
  std::vector<entry> results_;  // Guarded by mu_.
  bool truncated_ = false;      // Guarded by mu_: results reached the limit.
  bool closed_ = false;         // Guarded by mu_: the search took its result.
};

}  // namespace

std::shared_ptr<RequestSearch> makeNameSearch(const request& req,
                                              const std::shared_ptr<Context>& requestContext,
                                              RequestSearch::Answer answer) {
  return std::make_shared<NameSearch>(req, requestContext, std::move(answer));
}

}  // namespace tarnwick::search
