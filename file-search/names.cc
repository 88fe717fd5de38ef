/*
 * Matches each walked name against the query during the walk, after folding both sides, and keeps
 * matches in held_ under its lock. Reaching req().limit cancels the search's context, which stops
 * the walk. Nothing is read from files: read does no work, and close hands over what is held.
 */
#include "file-search/names.h"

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

    // One folding buffer per thread, reused from name to name, so visits on concurrent walking
    // threads never share it.
    thread_local std::string folded;
    foldInto(name, folded);
    if (folded.find(query_) != std::string::npos) {
      entry found = entryOf(folder, name, listed.isFolder(), depth);
      std::lock_guard lock(held_.mu);
      if (!held_.closed && held_.entries.size() < static_cast<size_t>(req().limit)) {
        held_.entries.push_back(std::move(found));
        held_.recount();
      }
      // This is checked even when the entry was not added, so any thread that finds the list full
      // marks it truncated and cancels. With a limit of 2, the second match fills the list and
      // stops the walk.
      if (held_.entries.size() >= static_cast<size_t>(req().limit)) {
        held_.truncated = true;
        context()->cancel();
      }
    }

    if (name == "node_modules") return false;
    // Returning false keeps the walk out of node_modules and bundle folders. Such a folder may
    // already have been reported as a match above.
    return !listed.isFolder() || !bundleDirRe.matches(name);
  }

  size_t read(std::vector<fileJob>&, readBuffer&) override { return 0; }

  size_t results() const override { return held_.size(); }

  searchResult close(bool complete) override { return held_.take(!complete); }

  std::string query_;  // Trimmed and folded; not empty once begun.
  heldResults held_;
};

}  // namespace

std::shared_ptr<RequestSearch> makeNameSearch(const request& req,
                                              const std::shared_ptr<Context>& requestContext,
                                              RequestSearch::Answer answer) {
  return std::make_shared<NameSearch>(req, requestContext, std::move(answer));
}

}  // namespace tarnwick::search
