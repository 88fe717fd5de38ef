// The "names" search: files and folders whose names contain the query,
// compared after NFC normalisation and lower-casing of both sides.
#pragma once

#include <memory>

#include "file-search/request_search.h"

namespace tarnwick::search {

// The search for req, whose root must be a folder. Names that begin with "."
// are passed over unless req.hidden; folders named "node_modules" and bundle
// folders are reported but not entered. It stops at req.limit entries or
// when the request's context ends. An empty or blank query gives no entries
// and walks nothing.
std::shared_ptr<RequestSearch> makeNameSearch(const request& req,
                                              const std::shared_ptr<Context>& requestContext,
                                              RequestSearch::Answer answer);

}  // namespace tarnwick::search
