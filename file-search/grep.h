// The "grep" search: files whose contents match the query and files and
// folders whose names match it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file-search/context.h"
#include "file-search/cregex/regex.h"
#include "file-search/entry.h"
#include "file-search/request.h"
#include "file-search/search_result.h"

namespace tarnwick::search {

struct contentResult {
  searchResult found;
  std::string error;  // The engine's message when the query does not compile.
};

// Walks request.root, which must be a folder. An empty or blank query gives
// no entries and no error.
contentResult searchContents(const std::shared_ptr<Context>& context, const request& request);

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
