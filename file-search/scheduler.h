// The workers of the service, shared by every search in flight.
//
// One pool of kWalkWorkers walker threads lists folders and one pool of file
// readers (one per processor) reads files, for all searches at once; one
// more thread finishes searches (results sorted, response written). Each
// pool starts with the first search that needs it. So the process's threads
// and read buffers do not grow with the number of requests, and the thread
// that reads requests always gets to run.
//
// Searches take turns, a folder or a batch of files at a time:
// - a search starts young, and young searches come first, round-robin: a
//   small search is answered at once however many big ones run;
// - a search that has visited kYoungEntries entries, read kYoungFiles files
//   or found kYoungResults results grows old. Old searches are served in the
//   order in which they arrived, kOldAtOnce at a time, when no young one has
//   work: big searches finish one after another at the pace of one alone,
//   rather than all together after their budgets ran out, and an old search
//   that waits holds only what its young turns gathered.
// A search's budget runs while it waits; when its context ends (deadline,
// cancel, limit) it is finished at once with what it has.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file-search/context.h"
#include "file-search/grep_file.h"
#include "file-search/walk.h"

namespace tarnwick::search {

// A file to read: its path as joinPath makes it, which ends with its name.
struct fileJob {
  std::string path;
  size_t nameLength = 0;
  int depth = 0;
  bool named = false;  // Its name matched, so its entry may be held already.
};

// What the scheduler runs for one search. Its calls come from several
// threads; those marked so may come at once.
class Search {
 public:
  virtual ~Search() = default;

  // The search ends early when this context ends; the scheduler watches it.
  virtual const std::shared_ptr<Context>& context() const = 0;

  // Called first, once, on a walker thread: the root to walk, or none when
  // the search ends at once (then finish follows).
  virtual std::optional<std::string> start() = 0;

  // Visits one listed entry of folder (at depth below the root): whether to
  // enter it, when it is a folder; files to read go to jobs. Called from
  // several walkers at once.
  virtual bool visit(const std::string& folder, int depth, const listedEntry& listed,
                     std::vector<fileJob>& jobs) = 0;

  // Whether the search reads files (visit gives jobs): the file readers
  // start with the first search that does.
  virtual bool readsFiles() const { return false; }

  // Reads jobs and keeps what they hold; returns how many results that
  // added. Called from several readers at once, each with its own buffer.
  virtual size_t read(std::vector<fileJob>& jobs, readBuffer& buffer) = 0;

  // How many results the search holds, for its age.
  virtual size_t results() const = 0;

  // Called last, once, on the finishing thread: complete is true when every
  // folder was listed and every file read.
  virtual void finish(bool complete) = 0;
};

inline constexpr size_t kJobRoom = 1024;       // Files waiting to be read, per search;
inline constexpr size_t kYoungJobRoom = 256;   // per young search.
inline constexpr size_t kJobsTakenAtOnce = 8;  // A reader's batch.
inline constexpr int64_t kYoungEntries = 1024;
inline constexpr int64_t kYoungFiles = 256;
inline constexpr size_t kYoungResults = 64;
inline constexpr size_t kOldAtOnce = 2;

class Scheduler {
 public:
  // The process's scheduler; its threads start on first use and live as
  // long as the process.
  static Scheduler& instance();

  // Runs search until it is complete or its context has ended, then
  // finishes it. Never waits.
  void run(std::shared_ptr<Search> search);

 private:
  struct Flight;
  struct State;

  Scheduler();

  // Starts the walkers and the finisher, and the readers when reads, unless
  // they have been started. Called with the scheduler's lock held; the
  // threads begin by taking it.
  void startPools(bool reads);

  void walker();
  void reader();
  void finisher();

  State& state_;
  bool walkersStarted_ = false;
  bool readersStarted_ = false;
  bool finisherStarted_ = false;
};

}  // namespace tarnwick::search
