/*
 * Runs the content search: files and folders whose names match the query, and text files whose
 * contents match. ContentSearch plugs into RequestSearch. begin compiles the query once, visit
 * records name matches and chooses folders to enter and files to queue, and read greps batches of
 * those jobs. Both add results under held_.mu through addLocked, which merges a path's name and
 * content matches and cancels the search at the limit.
 */
#include "file-search/grep.h"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/utf8.h"
#include "file-search/builtin_pattern.h"
#include "file-search/fold.h"
#include "file-search/grep_file.h"
#include "file-search/path.h"

namespace tarnwick::search {

namespace {

// ---------------------------------------------------------------------------
// Start-up tables, built before the first request and only read afterwards.

// A set of words made by splitting text at runs of white space.
std::unordered_set<std::string_view> wordsOf(std::string_view text) {
  // The views point into text, so text must outlive the set; the tables below pass raw string
  // literals, which live for the whole program.
  std::unordered_set<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.insert(text.substr(start, i - start));
  }
  return words;
}

// Folders the content search never enters: version control, dependencies,
// build output, caches and tool homes. Names compare exactly.
const std::unordered_set<std::string_view> skipDirs = wordsOf(R"(
    node_modules .git target DerivedData __pycache__ .venv venv site-packages
    Pods .next .turbo .cache Library dist build .build .rustup .cargo .npm .bun
    .nvm vendor .pnpm-store coverage .Trash .svn .hg .gradle .m2 .pyenv .rbenv
    .gem .conda miniconda3 anaconda3 .docker .orbstack .colima .lima .ollama
    .android .expo .terraform.d .wrangler .vscode-server cache Cache caches
    Caches)");

// Folders that hold one application's or document's insides.
const BuiltinPattern packageDirRe(
    R"((?i)\.(app|photoslibrary|library|lrlibrary|musiclibrary|tvlibrary|imovielibrary|xcassets|framework|bundle|xcarchive|xcresult|dsym|salon|lrdata)$)");

// Lower-case extensions of the files the content search reads (besides files
// with no extension).
const std::unordered_set<std::string_view> textExts = wordsOf(R"(
    rs c h cc cpp cxx hpp hh m mm swift go py pyi js mjs cjs ts mts cts tsx jsx
    java kt kts scala rb php cs fs sh zsh bash fish lua sql html htm css scss
    sass less json jsonc json5 yaml yml toml xml vue svelte astro zig nim hs ml
    mli ex exs erl clj dart r jl md mdx markdown txt text rst org tex csv tsv ini
    cfg conf env properties plist metal glsl wgsl hlsl proto graphql gql nix tf
    hcl gradle cmake mk make dockerfile log jsonl ndjson diff patch srt vtt rtf
    svg pl pm ps1 bat vim el lisp scm rkt elm purs sol v sv vhd asm s d cr pas
    f90 cmd service desktop gitignore editorconfig lock sum smi ass nfo reg)");

// ---------------------------------------------------------------------------
// One search.

constexpr int64_t kMostNameMatches = 16;
constexpr size_t kResultsReserved = 65536;

class ContentSearch final : public RequestSearch {
 public:
  using RequestSearch::RequestSearch;

 private:
  bool begin() override {
    // A blank query ends the search at once with no entries, and as no error is set, with no
    // error.
    if (trimSpace(req().query).empty()) return false;
    cregex::CompileResult compiled = compilePattern(req().query, req().regex);
    if (!compiled.regex) {
      setError(std::move(compiled.error));
      return false;
    }
    pattern_.emplace(std::move(*compiled.regex));
    // Address space only: pages are touched as entries come, and the
    // entries are not moved while the list grows, under the lock.
    std::lock_guard lock(held_.mu);
    held_.entries.reserve(std::min(static_cast<size_t>(req().limit), kResultsReserved));
    return true;
  }

  bool visit(const std::string& folder, int depth, const listedEntry& listed,
             std::vector<fileJob>& jobs) override {
    const std::string& name = listed.name;
    // Returning false also keeps a hidden folder from being entered.
    if (!req().hidden && !name.empty() && name.front() == '.') return false;

    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string normal;
    if (!ascii) normal = nfc(name);
    // The name is matched in NFC, so a name stored decomposed still matches a composed query; an
    // all-ASCII name is already NFC and skips the copy.
    const std::string_view nfcName = ascii ? std::string_view(name) : std::string_view(normal);
    const bool named = pattern_->IsMatch(nfcName);
    if (named) {
      entry found = entryOf(folder, name, listed.isFolder(), depth);
      found.nameRanges = utf16Ranges(nfcName, pattern_->FindAll(nfcName, kMostNameMatches));
      std::lock_guard lock(held_.mu);
      addLocked(std::move(found), true);
    }

    // A folder is entered unless it is skipped or a package, even when its own name matched above.
    if (listed.isFolder()) return !isSkipDir(name) && !isPackageDir(name);
    if (listed.type != EntryType::regular) return false;
    const std::string ext = extension(name);
    // Files with no extension are still read; extension gives the lower-case form the table holds.
    if (!ext.empty() && !isTextExtension(ext)) return false;
    // named travels with the job so that a content match merges into the entry the name match
    // already added.
    jobs.push_back({joinPath(folder, name), name.size(), depth, named});
    return false;
  }

  bool readsFiles() const override { return true; }

  size_t read(std::vector<fileJob>& jobs, readBuffer& buffer) override {
    // What the batch finds is added under one taking of the lock.
    struct finding {
      entry found;
      bool named = false;
    };
    std::vector<finding> batch;
    for (fileJob& job : jobs) {
      if (context()->ended()) break;
      struct stat status;
      // status is set only when grepFile finds a match, and is used below only when lines came
      // back, which saves a second stat.
      std::vector<textMatch> lines =
          grepFile(job.path.c_str(), *pattern_, req().perFile, buffer, &status);
      if (lines.empty()) continue;
      entry found = entryOf(std::move(job.path), job.nameLength, job.depth, status);
      found.matches = std::move(lines);
      batch.push_back({std::move(found), job.named});
    }
    if (batch.empty()) return 0;
    std::lock_guard lock(held_.mu);
    const size_t before = held_.entries.size();
    for (finding& f : batch) addLocked(std::move(f.found), f.named);
    // Only new entries are counted; merged ones and ones dropped at the limit add nothing.
    return held_.entries.size() - before;
  }

  size_t results() const override { return held_.size(); }

  searchResult close(bool complete) override { return held_.take(!complete || context()->ended()); }

  // Adds found to the results, or merges it into the entry held for its
  // path. Only an entry whose name matched can meet another for the same
  // path (the name match and the file's contents), so only those are looked
  // up.
  void addLocked(entry found, bool named) {
    if (held_.closed) return;
    if (named) {
      if (auto it = indexOf_.find(found.path); it != indexOf_.end()) {
        entry& held = held_.entries[it->second];
        // A second finding for the same path replaces the held entry's content lines or name
        // ranges; an empty list leaves the held one as it is.
        if (!found.matches.empty()) held.matches = std::move(found.matches);
        if (!found.nameRanges.empty()) held.nameRanges = std::move(found.nameRanges);
        return;
      }
    }
    const auto limit = static_cast<size_t>(req().limit);
    // With limit 2, the second entry pushed makes the size 2, so truncated is set and the context
    // cancelled. Any later new entry fails this test and is dropped, though merges into held
    // entries still happen.
    if (held_.entries.size() < limit) {
      if (named) indexOf_.emplace(found.path, held_.entries.size());
      held_.entries.push_back(std::move(found));
      held_.recount();
    }
    if (held_.entries.size() >= limit) {
      held_.truncated = true;
      context()->cancel();
    }
  }

  // Set by begin, then only read, by many threads at once.
  std::optional<cregex::Regex> pattern_;

  heldResults held_;
  std::unordered_map<std::string, size_t> indexOf_;  // Guarded by held_.mu: path → position.
};

}  // namespace

// Exact, case-sensitive comparison: "build" is skipped, "Build" is not.
bool isSkipDir(std::string_view name) { return skipDirs.contains(name); }

bool isTextExtension(std::string_view lowerCaseExtension) {
  return textExts.contains(lowerCaseExtension);
}

// Case-insensitive and anchored at the end: "Photos.photoslibrary" matches, "x.app.txt" does not.
bool isPackageDir(std::string_view name) { return packageDirRe.matches(name); }

bool hasUpper(std::string_view text, bool regex) {
  for (size_t i = 0; i < text.size();) {
    // Passing over the escaped byte keeps an escape such as \W or \S from counting as an
    // upper-case letter; the loop test ends the scan if this steps past the end.
    if (regex && text[i] == '\\') {
      i += 2;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {  // ASCII: no table needed.
      if (text[i] >= 'A' && text[i] <= 'Z') return true;
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::decode(text, i);
    // Only valid characters of general category Lu count; invalid bytes are stepped over by their
    // decoded length.
    if (d.valid && u_charType(static_cast<UChar32>(d.codePoint)) == U_UPPERCASE_LETTER) {
      return true;
    }
    i += static_cast<size_t>(d.length);
  }
  return false;
}

cregex::CompileResult compilePattern(std::string_view query, bool regex) {
  std::string pattern;
  if (regex) {
    pattern = query;
  } else {
    // Each byte gains at most one backslash, so twice the query's size is enough: "a.b" becomes
    // "a\.b". Bytes from 0x80 up are never in the set, so UTF-8 passes through unchanged.
    pattern.reserve(query.size() * 2);
    for (char c : query) {
      if (std::string_view(R"(\.+*?()|[]{}^$)").find(c) != std::string_view::npos) {
        pattern.push_back('\\');
      }
      pattern.push_back(c);
    }
  }
  // hasUpper picks between two flag words; by the header's rule, a query with an upper-case letter
  // is matched with case and any other without it.
  const uint32_t flags = hasUpper(query, regex) ? 34 : 35;
  return cregex::Compile(pattern, flags);
}

std::vector<utf16Range> utf16Ranges(std::string_view bytes, const std::vector<int64_t>& spans) {
  std::vector<utf16Range> ranges;
  // A trailing odd offset has no end and is ignored.
  for (size_t i = 0; i + 1 < spans.size(); i += 2) {
    const auto start = static_cast<size_t>(spans[i]);
    const auto end = static_cast<size_t>(spans[i + 1]);
    if (start >= end) continue;
    // Byte offsets become UTF-16 counts of the text before and inside the span: in "éx", with é
    // being 2 bytes, span [2, 3) gives [1, 2).
    const auto a = static_cast<int64_t>(utf8::utf16Length(bytes.substr(0, start)));
    const auto n = static_cast<int64_t>(utf8::utf16Length(bytes.substr(start, end - start)));
    ranges.push_back({a, a + n});
  }
  return ranges;
}

std::shared_ptr<RequestSearch> makeContentSearch(const request& req,
                                                 const std::shared_ptr<Context>& requestContext,
                                                 RequestSearch::Answer answer) {
  return std::make_shared<ContentSearch>(req, requestContext, std::move(answer));
}

}  // namespace tarnwick::search
