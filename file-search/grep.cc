#include "file-search/grep.h"

#include <sched.h>
#include <sys/stat.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "common/utf8.h"
#include "file-search/builtin_pattern.h"
#include "file-search/fold.h"
#include "file-search/grep_file.h"
#include "file-search/job_queue.h"
#include "file-search/path.h"
#include "file-search/task.h"
#include "file-search/walk.h"

namespace tarnwick::search {

namespace {

// ---------------------------------------------------------------------------
// Start-up tables, built before the first request and only read afterwards.

// A set of words made by splitting text at runs of white space.
std::unordered_set<std::string_view> wordsOf(std::string_view text) {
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

constexpr size_t kJobQueueRoom = 1024;
constexpr int64_t kMostNameMatches = 16;
// A file worker's read buffer has room for the largest file read from the
// start. Its pages are only touched as files need them, and a buffer that
// never grows is never unmapped mid-search (each unmapping makes every
// processor running the process flush its address translations).
constexpr size_t kReadBufferBytes = kMaxFileBytes;
constexpr size_t kJobsTakenAtOnce = 8;
constexpr size_t kResultsReserved = 65536;

// A file to read: its path as joinPath makes it, which ends with its name.
struct job {
  std::string path;
  size_t nameLength = 0;
  int depth = 0;
  bool named = false;  // Its name matched, so its entry may be held already.
};

// An entry found by a file worker, waiting to be added with the others of
// its batch.
struct finding {
  entry found;
  bool named = false;
};

// The processors this process may run on.
int availableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// What one content search shares with the walker's workers and its file
// workers; it lives until the last of them lets go.
struct contentSearch {
  contentSearch(cregex::Regex pattern, const request& request, std::shared_ptr<Context> inner,
                int workers)
      : pattern(std::move(pattern)),
        hidden(request.hidden),
        limit(static_cast<size_t>(request.limit)),
        perFile(request.perFile),
        inner(std::move(inner)),
        jobs(kJobQueueRoom, static_cast<size_t>(workers), this->inner->token()) {
    // Address space only: pages are touched as entries come, and the
    // entries are not moved while the list grows, under the lock.
    results.reserve(std::min(limit, kResultsReserved));
  }

  const cregex::Regex pattern;
  const bool hidden;
  const size_t limit;
  const int64_t perFile;
  const std::shared_ptr<Context> inner;  // Ends the walk, the offers and the workers.
  JobQueue<job> jobs;
  bool readInline = false;  // No file worker could start: the visitor reads.

  std::mutex mu;
  std::vector<entry> results;                       // Guarded by mu.
  std::unordered_map<std::string, size_t> indexOf;  // Guarded by mu: path → results position.
  bool truncated = false;                           // Guarded by mu.
  bool closed = false;                              // Guarded by mu.
  int workers = 0;                                  // Guarded by mu: running file workers.
  std::condition_variable finished;                 // workers reached 0, or inner ended.
};

// Adds found to the results, or merges it into the entry held for its path.
// Only an entry whose name matched can meet another for the same path (the
// name match and the file's contents), so only those are looked up.
void addEntryLocked(contentSearch& search, entry found, bool named) {
  if (search.closed) return;
  if (named) {
    if (auto it = search.indexOf.find(found.path); it != search.indexOf.end()) {
      entry& held = search.results[it->second];
      if (!found.matches.empty()) held.matches = std::move(found.matches);
      if (!found.nameRanges.empty()) held.nameRanges = std::move(found.nameRanges);
      return;
    }
  }
  if (search.results.size() < search.limit) {
    if (named) search.indexOf.emplace(found.path, search.results.size());
    search.results.push_back(std::move(found));
  }
  if (search.results.size() >= search.limit) {
    search.truncated = true;
    search.inner->cancel();
  }
}

// Adds a batch of findings under one taking of the lock, and empties it.
void addEntries(contentSearch& search, std::vector<finding>& batch) {
  if (batch.empty()) return;
  {
    std::lock_guard lock(search.mu);
    for (finding& f : batch) addEntryLocked(search, std::move(f.found), f.named);
  }
  batch.clear();
}

void grepJob(contentSearch& search, job& j, readBuffer& buffer, std::vector<finding>& batch) {
  struct stat status;
  std::vector<textMatch> lines =
      grepFile(j.path.c_str(), search.pattern, search.perFile, buffer, &status);
  if (lines.empty()) return;
  entry found = entryOf(std::move(j.path), j.nameLength, j.depth, status);
  found.matches = std::move(lines);
  batch.push_back({std::move(found), j.named});
}

// Reads the queued files; what it finds is added once per batch taken.
void grepWorker(const std::shared_ptr<contentSearch>& search) {
  struct LeaveGroup {
    contentSearch& search;
    ~LeaveGroup() {
      std::lock_guard lock(search.mu);
      if (--search.workers == 0) search.finished.notify_all();
    }
  } leave{*search};
  readBuffer buffer(kReadBufferBytes);
  std::vector<job> taken;
  std::vector<finding> batch;
  while (search->jobs.popSome(taken, kJobsTakenAtOnce)) {
    for (job& j : taken) {
      if (search->inner->ended()) break;
      grepJob(*search, j, buffer, batch);
    }
    addEntries(*search, batch);
    if (search->inner->ended()) return;
  }
}

bool visitForGrep(contentSearch& search, const std::string& folder, int depth,
                  const listedEntry& listed) {
  const std::string& name = listed.name;
  if (!search.hidden && !name.empty() && name.front() == '.') return false;

  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string normal;
  if (!ascii) normal = nfc(name);
  const std::string_view nfcName = ascii ? std::string_view(name) : std::string_view(normal);
  const bool named = search.pattern.IsMatch(nfcName);
  if (named) {
    entry found = entryOf(folder, name, listed.isFolder(), depth);
    found.nameRanges = utf16Ranges(nfcName, search.pattern.FindAll(nfcName, kMostNameMatches));
    std::lock_guard lock(search.mu);
    addEntryLocked(search, std::move(found), true);
  }

  if (listed.isFolder()) return !isSkipDir(name) && !isPackageDir(name);
  if (listed.type != EntryType::regular) return false;
  const std::string ext = extension(name);
  if (!ext.empty() && !isTextExtension(ext)) return false;
  job j{joinPath(folder, name), name.size(), depth, named};
  if (search.readInline) {
    thread_local readBuffer buffer(kReadBufferBytes);
    std::vector<finding> batch;
    grepJob(search, j, buffer, batch);
    addEntries(search, batch);
  } else {
    search.jobs.push(std::move(j));
  }
  return false;
}

// Waits until every file worker has stopped or the search has ended.
void waitWorkers(contentSearch& search) {
  std::unique_lock lock(search.mu);
  search.finished.wait(lock, [&] { return search.workers == 0 || search.inner->ended(); });
}

}  // namespace

bool isSkipDir(std::string_view name) { return skipDirs.contains(name); }

bool isTextExtension(std::string_view lowerCaseExtension) {
  return textExts.contains(lowerCaseExtension);
}

bool isPackageDir(std::string_view name) { return packageDirRe.matches(name); }

bool hasUpper(std::string_view text, bool regex) {
  for (size_t i = 0; i < text.size();) {
    if (regex && text[i] == '\\') {
      i += 2;
      continue;
    }
    const utf8::Decoded d = utf8::decode(text, i);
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
    pattern.reserve(query.size() * 2);
    for (char c : query) {
      if (std::string_view(R"(\.+*?()|[]{}^$)").find(c) != std::string_view::npos) {
        pattern.push_back('\\');
      }
      pattern.push_back(c);
    }
  }
  const uint32_t flags = hasUpper(query, regex) ? 34 : 35;
  return cregex::Compile(pattern, flags);
}

std::vector<utf16Range> utf16Ranges(std::string_view bytes, const std::vector<int64_t>& spans) {
  std::vector<utf16Range> ranges;
  for (size_t i = 0; i + 1 < spans.size(); i += 2) {
    const auto start = static_cast<size_t>(spans[i]);
    const auto end = static_cast<size_t>(spans[i + 1]);
    if (start >= end) continue;
    const auto a = static_cast<int64_t>(utf8::utf16Length(bytes.substr(0, start)));
    const auto n = static_cast<int64_t>(utf8::utf16Length(bytes.substr(start, end - start)));
    ranges.push_back({a, a + n});
  }
  return ranges;
}

contentResult searchContents(const std::shared_ptr<Context>& context, const request& request) {
  contentResult result;
  if (trimSpace(request.query).empty()) return result;
  cregex::CompileResult compiled = compilePattern(request.query, request.regex);
  if (!compiled.regex) {
    result.error = std::move(compiled.error);
    return result;
  }

  const int processors = availableProcessors();
  auto search = std::make_shared<contentSearch>(std::move(*compiled.regex), request,
                                                Context::make(context.get()), processors);
  const Context::Registration wakeUp = search->inner->onEnd([search] {
    search->jobs.wakeAll();
    std::lock_guard lock(search->mu);
    search->finished.notify_all();
  });

  for (int i = 0; i < processors; ++i) {
    {
      std::lock_guard lock(search->mu);
      ++search->workers;
    }
    if (!startTask([search] { grepWorker(search); })) {
      std::lock_guard lock(search->mu);
      --search->workers;
      break;
    }
  }
  {
    std::lock_guard lock(search->mu);
    search->readInline = search->workers == 0;
  }

  const bool complete =
      walk(search->inner, request.root,
           [search](const std::string& folder, int depth, const listedEntry& listed) {
             return visitForGrep(*search, folder, depth, listed);
           });
  if (complete) search->jobs.close();
  waitWorkers(*search);

  {
    std::lock_guard lock(search->mu);
    search->closed = true;
    result.found.entries = std::move(search->results);
    result.found.truncated = search->truncated || search->inner->ended();
  }
  sortByDepth(result.found.entries);
  search->inner->cancel();
  return result;
}

}  // namespace tarnwick::search
