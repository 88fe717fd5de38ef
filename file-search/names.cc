#include "file-search/names.h"

#include <mutex>
#include <string>
#include <vector>

#include "file-search/builtin_pattern.h"
#include "file-search/fold.h"
#include "file-search/walk.h"

namespace tarnwick::search {

namespace {

// Folders whose contents belong to one application or document.
const BuiltinPattern bundleDirRe(R"((?i)\.(app|bundle|framework|photoslibrary|musiclibrary)$)");

// What one name search shares with the walker's workers; it lives until the
// last of them lets go.
struct nameSearch {
  std::string query;  // Trimmed and folded; not empty.
  bool hidden = false;
  size_t limit = 1;
  std::shared_ptr<Context> inner;  // Ends the walk.

  std::mutex mu;
  std::vector<entry> results;  // Guarded by mu.
  bool truncated = false;      // Guarded by mu: results reached limit.
  bool closed = false;         // Guarded by mu: the search took its result.
};

bool visitForNames(nameSearch& search, const std::string& folder, int depth,
                   const listedEntry& listed) {
  const std::string& name = listed.name;
  if (!search.hidden && !name.empty() && name.front() == '.') return false;

  thread_local std::string folded;
  foldInto(name, folded);
  if (folded.find(search.query) != std::string::npos) {
    entry found = entryOf(folder, name, listed.isFolder(), depth);
    std::lock_guard lock(search.mu);
    if (!search.closed && search.results.size() < search.limit) {
      search.results.push_back(std::move(found));
    }
    if (search.results.size() >= search.limit) {
      search.truncated = true;
      search.inner->cancel();
    }
  }

  if (name == "node_modules") return false;
  return !listed.isFolder() || !bundleDirRe.matches(name);
}

}  // namespace

searchResult searchNames(const std::shared_ptr<Context>& context, const request& request) {
  const std::string query = fold(trimSpace(request.query));
  if (query.empty()) return {};

  auto search = std::make_shared<nameSearch>();
  search->query = query;
  search->hidden = request.hidden;
  search->limit = static_cast<size_t>(request.limit);
  search->inner = Context::make(context.get());

  const bool complete =
      walk(search->inner, request.root,
           [search](const std::string& folder, int depth, const listedEntry& listed) {
             return visitForNames(*search, folder, depth, listed);
           });

  searchResult result;
  {
    std::lock_guard lock(search->mu);
    search->closed = true;
    result.entries = std::move(search->results);
    result.truncated = search->truncated || !complete;
  }
  sortByDepth(result.entries);
  search->inner->cancel();
  return result;
}

}  // namespace tarnwick::search
