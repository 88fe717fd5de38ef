// The "names" search: files and folders whose names contain the query,
// compared after NFC normalisation and lower-casing of both sides.
#pragma once

#include <memory>

#include "file-search/context.h"
#include "file-search/request.h"
#include "file-search/search_result.h"

namespace tarnwick::search {

// Walks request.root, which must be a folder, and returns the matching
// entries. Names that begin with "." are passed over unless request.hidden;
// folders named "node_modules" and bundle folders are reported but not
// entered. Stops at request.limit entries or when context ends. An empty or
// blank query gives no entries and walks nothing.
searchResult searchNames(const std::shared_ptr<Context>& context, const request& request);

}  // namespace tarnwick::search
