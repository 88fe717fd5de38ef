// The "grep" search: files whose contents match the query and files and
// folders whose names match it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file-search/cregex/regex.h"
#include "file-search/entry.h"
#include "file-search/request_search.h"

namespace tarnwick::search {

// The search for req, whose root must be a folder. An empty or blank query
// gives no entries and no error; a query that does not compile gives the
// engine's message as the error.
std::shared_ptr<RequestSearch> makeContentSearch(const request& req,
                                                 const std::shared_ptr<Context>& requestContext,
                                                 RequestSearch::Answer answer);

// The query compiled as a regular expression (regex) or as an escaped
// literal; case-insensitive unless hasUpper.
cregex::CompileResult compilePattern(std::string_view query, bool regex);

// Whether text holds an upper-case letter (general category Lu). In regex
// mode a backslash and the byte after it are passed over.
bool hasUpper(std::string_view text, bool regex);

// [start, end) ranges in UTF-16 units of bytes for the flat list of byte
// spans (start, end, ...); empty spans are dropped.
std::vector<utf16Range> utf16Ranges(std::string_view bytes, const std::vector<int64_t>& spans);

// Whether the content search enters or reads these; built at start-up.
bool isSkipDir(std::string_view name);
bool isTextExtension(std::string_view lowerCaseExtension);
bool isPackageDir(std::string_view name);

}  // namespace tarnwick::search
