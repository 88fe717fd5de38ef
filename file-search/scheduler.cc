#include "file-search/scheduler.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "file-search/path.h"
#include "file-search/task.h"

namespace tarnwick::search {

namespace {

// The processors this process may run on.
int availableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// One search in flight, as the scheduler tracks it. Everything but search
// and onEnd is guarded by State::mu.
struct Scheduler::Flight {
  Flight(std::shared_ptr<Search> search, uint64_t arrival)
      : search(std::move(search)), arrival(arrival) {}

  const std::shared_ptr<Search> search;
  const uint64_t arrival;  // Order of arrival, for the old ones' turns.
  std::optional<Context::Registration> onEnd;

  bool started = false;       // start has been called.
  bool starting = false;      // start is running: finishing waits for it.
  bool endedInStart = false;  // The search ended while start ran.
  bool finishing = false;     // Handed to the finisher; no more work is given out.
  bool complete = false;      // Every folder listed and every file read.
  bool old = false;           // Out of young turns.
  bool active = false;        // Old and among those served.
  bool inWalkRing = false;
  bool inReadRing = false;
  bool full = false;     // Its job room filled up, and has not half emptied since.
  bool inlined = false;  // Run by the thread that brought it, no pool's.

  std::deque<walkDir> folders;  // Waiting to be listed, first in first out.
  int64_t pending = 0;          // Folders waiting or being listed.
  std::deque<fileJob> jobs;     // Files waiting to be read.
  int reading = 0;              // Batches being read.
  int64_t entries = 0;          // Entries visited, and
  int64_t files = 0;            // files read, so far.
};

// Threads of one pool that wait for work, with the wake-ups sent to them.
// A wake-up is sent only to a thread that has none coming yet, so that
// offering work again before the woken thread runs wakes no other one
// (each wake-up costs a context switch).
class Sleepers {
 public:
  // Waits, with lock held on the scheduler's lock, until woken.
  void wait(std::unique_lock<std::mutex>& lock) {
    ++sleeping_;
    cv_.wait(lock, [&] { return wakeUps_ > 0; });
    --wakeUps_;
    --sleeping_;
  }
  // Wakes one thread that has no wake-up coming, if there is one.
  void wakeOne() {
    if (sleeping_ > wakeUps_) {
      ++wakeUps_;
      cv_.notify_one();
    }
  }
  // Threads that wait and have no wake-up coming.
  int asleep() const { return sleeping_ - wakeUps_; }

 private:
  std::condition_variable cv_;
  int sleeping_ = 0;
  int wakeUps_ = 0;
};

struct Scheduler::State {
  using FlightPtr = std::shared_ptr<Flight>;

  std::mutex mu;
  Sleepers idleWalkers;
  Sleepers idleReaders;
  std::condition_variable finishWork;
  // Flights with work to hand out, served from the front, young ones first.
  std::deque<FlightPtr> youngWalk, oldWalk, youngRead, oldRead;
  std::deque<FlightPtr> waitingOld;  // Old, not yet served; by arrival.
  size_t activeOld = 0;
  std::deque<FlightPtr> toFinish;
  uint64_t arrivals = 0;
  int walkers = 0;
  int readers = 0;

  // A flight may be given folders to list: started or not, not held up by
  // a full job queue, and young or served.
  static bool canWalk(const Flight& f) {
    return !f.finishing && (!f.started || !f.folders.empty()) && !f.full && (!f.old || f.active);
  }
  static bool canRead(const Flight& f) {
    return !f.finishing && !f.jobs.empty() && (!f.old || f.active);
  }

  // Puts f in the rings where it has work, and wakes a worker for it.
  void offer(const FlightPtr& f) {
    if (f->inlined) return;
    // Walking stops once the job room is full and goes on once it is half
    // empty again, so that a walker woken for it finds room for many jobs.
    const size_t room = f->old ? kJobRoom : kYoungJobRoom;
    if (f->jobs.size() >= room) f->full = true;
    if (f->jobs.size() <= room / 2) f->full = false;
    if (!f->inWalkRing && canWalk(*f)) {
      (f->old ? oldWalk : youngWalk).push_back(f);
      f->inWalkRing = true;
    }
    // A walker for each folder waiting, as far as there are idle ones.
    if (canWalk(*f)) {
      const size_t folders = std::max<size_t>(1, f->folders.size());
      for (size_t i = 0; i < folders && idleWalkers.asleep() > 0; ++i) idleWalkers.wakeOne();
    }
    if (!f->inReadRing && canRead(*f)) {
      (f->old ? oldRead : youngRead).push_back(f);
      f->inReadRing = true;
    }
    // A reader is woken only when none is awake, or the jobs pile up beyond
    // what the awake ones soon take.
    const int awake = readers - idleReaders.asleep();
    if (canRead(*f) &&
        (awake == 0 || f->jobs.size() > kJobsTakenAtOnce * static_cast<size_t>(awake))) {
      idleReaders.wakeOne();
    }
  }

  // Lets waiting old flights be served, first come first served.
  void admitOld() {
    while (activeOld < kOldAtOnce && !waitingOld.empty()) {
      FlightPtr f = std::move(waitingOld.front());
      waitingOld.pop_front();
      if (f->finishing) continue;
      f->active = true;
      ++activeOld;
      offer(f);
    }
  }

  // Makes f old once it has used its young turns.
  void age(const FlightPtr& f) {
    if (f->old || f->finishing) return;
    if (f->entries < kYoungEntries && f->files < kYoungFiles &&
        f->search->results() < kYoungResults) {
      return;
    }
    f->old = true;
    const auto at = std::find_if(waitingOld.begin(), waitingOld.end(),
                                 [&](const FlightPtr& w) { return w->arrival > f->arrival; });
    waitingOld.insert(at, f);
    admitOld();
  }

  // Hands f to the finisher, once; its waiting work is let go.
  void finish(const FlightPtr& f, bool complete) {
    if (f->finishing) return;
    if (f->starting) {
      f->endedInStart = true;  // Finished once start returns.
      return;
    }
    f->finishing = true;
    f->complete = complete;
    f->folders = {};
    f->jobs = {};
    if (f->active) {
      f->active = false;
      --activeOld;
      admitOld();
    } else if (f->old) {
      std::erase(waitingOld, f);
    }
    if (!f->inlined) {
      toFinish.push_back(f);
      finishWork.notify_one();
    }
  }

  // After a step of f: f finished, cut short when its search has ended (the
  // step may have skipped its work) or complete when all its work is done;
  // otherwise aged and offered its next work.
  void settle(const FlightPtr& f) {
    if (f->search->context()->ended()) {
      finish(f, false);
    } else if (f->started && f->pending == 0 && f->jobs.empty() && f->reading == 0) {
      finish(f, true);
    }
    age(f);
    offer(f);
  }

  // Waits for a flight that ring1, or else ring2, has work in.
  FlightPtr take(std::unique_lock<std::mutex>& lock, std::deque<FlightPtr>& ring1,
                 std::deque<FlightPtr>& ring2, Sleepers& idle, bool Flight::*inRing,
                 bool (*can)(const Flight&)) {
    for (;;) {
      std::deque<FlightPtr>& ring = !ring1.empty() ? ring1 : ring2;
      if (ring.empty()) {
        idle.wait(lock);
        continue;
      }
      FlightPtr f = std::move(ring.front());
      ring.pop_front();
      (*f).*inRing = false;
      if (can(*f)) return f;
    }
  }

  // One folder of f listed and visited, or f started. Called and returns
  // with lock held; f has walk work.
  void walkStep(std::unique_lock<std::mutex>& lock, const FlightPtr& f,
                std::vector<listedEntry>& entries, std::vector<walkDir>& subfolders,
                std::vector<fileJob>& found) {
    if (!f->started) {
      if (f->search->context()->ended()) {
        finish(f, false);
        return;
      }
      f->started = f->starting = true;
      lock.unlock();
      const std::optional<std::string> root = f->search->start();
      lock.lock();
      f->starting = false;
      if (!root || f->endedInStart) {
        finish(f, !f->endedInStart);
        return;
      }
      f->folders.push_back({*root, 0});
      f->pending = 1;
      offer(f);
      return;
    }
    walkDir folder = std::move(f->folders.front());
    f->folders.pop_front();
    offer(f);  // Other walkers may take its next folders meanwhile.
    lock.unlock();

    subfolders.clear();
    found.clear();
    entries.clear();
    // A search that has ended is finished without what is left.
    if (!f->search->context()->ended()) {
      listFolder(folder.path, entries);
      for (const listedEntry& e : entries) {
        if (f->search->visit(folder.path, folder.depth, e, found) && e.isFolder()) {
          subfolders.push_back({joinPath(folder.path, e.name), folder.depth + 1});
        }
      }
    }

    lock.lock();
    f->entries += static_cast<int64_t>(entries.size());
    f->pending += static_cast<int64_t>(subfolders.size()) - 1;
    if (!f->finishing) {
      for (walkDir& sub : subfolders) f->folders.push_back(std::move(sub));
      for (fileJob& job : found) f->jobs.push_back(std::move(job));
    }
    settle(f);
  }

  // A batch of f's files read. Called and returns with lock held; f has
  // jobs.
  void readStep(std::unique_lock<std::mutex>& lock, const FlightPtr& f, std::vector<fileJob>& batch,
                readBuffer& buffer) {
    // Leave work for the other awake readers.
    const int awake = std::max(1, readers - idleReaders.asleep());
    const size_t share = std::max<size_t>(1, f->jobs.size() / static_cast<size_t>(awake));
    const size_t n = std::min({kJobsTakenAtOnce, share, f->jobs.size()});
    batch.clear();
    for (size_t i = 0; i < n; ++i) {
      batch.push_back(std::move(f->jobs.front()));
      f->jobs.pop_front();
    }
    ++f->reading;
    offer(f);
    lock.unlock();
    if (!f->search->context()->ended()) f->search->read(batch, buffer);
    lock.lock();
    --f->reading;
    f->files += static_cast<int64_t>(batch.size());
    settle(f);
  }
};

Scheduler& Scheduler::instance() {
  static Scheduler* const scheduler = new Scheduler;  // Never destroyed.
  return *scheduler;
}

Scheduler::Scheduler() : state_(*new State) {}

void Scheduler::startPools(bool reads) {
  if (!walkersStarted_) {
    walkersStarted_ = true;
    for (int i = 0; i < kWalkWorkers; ++i) {
      if (startTask([this] { walker(); })) ++state_.walkers;
    }
    finisherStarted_ = startTask([this] { finisher(); });
  }
  if (reads && !readersStarted_) {
    readersStarted_ = true;
    const int readers = availableProcessors();
    for (int i = 0; i < readers; ++i) {
      if (startTask([this] { reader(); })) ++state_.readers;
    }
  }
}

void Scheduler::run(std::shared_ptr<Search> search) {
  std::unique_lock lock(state_.mu);
  auto f = std::make_shared<Flight>(std::move(search), state_.arrivals++);
  std::weak_ptr<Flight> weak = f;
  f->onEnd.emplace(f->search->context()->onEnd([this, weak] {
    if (const std::shared_ptr<Flight> ended = weak.lock()) {
      std::lock_guard lock(state_.mu);
      state_.finish(ended, false);
    }
  }));
  const bool reads = f->search->readsFiles();
  startPools(reads);
  if (state_.walkers > 0 && finisherStarted_ && (state_.readers > 0 || !reads)) {
    state_.offer(f);
    return;
  }
  // No pool could start: the work is done here and now, by this thread
  // alone.
  f->inlined = true;
  std::vector<listedEntry> entries;
  std::vector<walkDir> subfolders;
  std::vector<fileJob> found;
  std::vector<fileJob> batch;
  readBuffer buffer;
  while (!f->finishing) {
    if (State::canWalk(*f)) {
      state_.walkStep(lock, f, entries, subfolders, found);
    } else if (State::canRead(*f)) {
      state_.readStep(lock, f, batch, buffer);
    } else {
      state_.finish(f, false);
    }
  }
  lock.unlock();
  f->search->finish(f->complete);
}

void Scheduler::walker() {
  std::vector<listedEntry> entries;
  std::vector<walkDir> subfolders;
  std::vector<fileJob> found;
  std::unique_lock lock(state_.mu);
  for (;;) {
    const std::shared_ptr<Flight> f =
        state_.take(lock, state_.youngWalk, state_.oldWalk, state_.idleWalkers, &Flight::inWalkRing,
                    &State::canWalk);
    state_.walkStep(lock, f, entries, subfolders, found);
  }
}

void Scheduler::reader() {
  // Room for the largest file read from the start: its pages are touched
  // only as files need them, and a buffer that never grows is never
  // unmapped (each unmapping makes every processor running the process
  // flush its address translations).
  readBuffer buffer(static_cast<size_t>(kMaxFileBytes));
  std::vector<fileJob> batch;
  std::unique_lock lock(state_.mu);
  for (;;) {
    const std::shared_ptr<Flight> f =
        state_.take(lock, state_.youngRead, state_.oldRead, state_.idleReaders, &Flight::inReadRing,
                    &State::canRead);
    state_.readStep(lock, f, batch, buffer);
  }
}

void Scheduler::finisher() {
  std::unique_lock lock(state_.mu);
  for (;;) {
    state_.finishWork.wait(lock, [&] { return !state_.toFinish.empty(); });
    const std::shared_ptr<Flight> f = std::move(state_.toFinish.front());
    state_.toFinish.pop_front();
    lock.unlock();
    f->search->finish(f->complete);
    lock.lock();
  }
}

}  // namespace tarnwick::search
