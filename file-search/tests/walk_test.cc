#include "file-search/walk.h"

#include "file-search/scheduler.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "file-search/tests/eventually.h"
#include "file-search/tests/fixture_tree.h"

namespace tarnwick::search {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::eventually;
using testing::FixtureTree;
using testing::kPatience;

// The name of each test's folder tree starts with this.
constexpr std::string_view kTreePrefix = "tarnwick-walk";

void writeFile(const std::string& path) { std::ofstream(path) << "x"; }

// Called for every listed entry, from several walkers at once, possibly after
// walk has returned; true enters a folder.
using visitFunc = std::function<bool(const std::string& folder, int depth, const listedEntry&)>;

// Walks root on the scheduler's walkers until every folder that visit lets it
// enter has been listed (true) or context has ended (false, at once: walkers
// busy with a folder finish it afterwards).
bool walk(const std::shared_ptr<Context>& context, const std::string& root, visitFunc visit) {
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<bool> complete;
  };
  class WalkOnly final : public Search {
   public:
    WalkOnly(std::shared_ptr<Context> context, std::string root, visitFunc visit,
             std::shared_ptr<Done> done)
        : context_(std::move(context)),
          root_(std::move(root)),
          visit_(std::move(visit)),
          done_(std::move(done)) {}
    const std::shared_ptr<Context>& context() const override { return context_; }
    std::optional<std::string> start() override { return root_; }
    bool visit(const std::string& folder, int depth, const listedEntry& listed,
               std::vector<fileJob>&) override {
      return visit_(folder, depth, listed);
    }
    size_t read(std::vector<fileJob>&, readBuffer&) override { return 0; }
    size_t results() const override { return 0; }
    void finish(bool complete) override {
      std::lock_guard lock(done_->mu);
      done_->complete = complete;
      done_->cv.notify_all();
    }

   private:
    const std::shared_ptr<Context> context_;
    const std::string root_;
    const visitFunc visit_;
    const std::shared_ptr<Done> done_;
  };
  auto done = std::make_shared<Done>();
  Scheduler::instance().run(std::make_shared<WalkOnly>(context, root, std::move(visit), done));
  std::unique_lock lock(done->mu);
  done->cv.wait(lock, [&] { return done->complete.has_value(); });
  return *done->complete;
}

struct Visit {
  std::string folder;
  int depth;
  std::string name;
  EntryType type;

  auto tie() const { return std::tie(folder, depth, name, type); }
  bool operator<(const Visit& o) const { return tie() < o.tie(); }
  bool operator==(const Visit& o) const { return tie() == o.tie(); }
};

void PrintTo(const Visit& v, std::ostream* os) {
  *os << "{" << v.folder << ", " << v.depth << ", " << v.name << ", " << static_cast<int>(v.type)
      << "}";
}

// Records every visit. Shared with the visit function, since workers can
// call it after walk has returned.
class Recorder {
 public:
  // Records and then answers with decide (or enters every folder).
  visitFunc visitor(std::function<bool(const Visit&)> decide = nullptr) const {
    return [state = state_, decide](const std::string& folder, int depth, const listedEntry& e) {
      const Visit v{folder, depth, e.name, e.type};
      {
        std::lock_guard lock(state->mu);
        state->visits.push_back(v);
      }
      return decide ? decide(v) : true;
    };
  }

  std::vector<Visit> sorted() const {
    std::lock_guard lock(state_->mu);
    std::vector<Visit> visits = state_->visits;
    std::sort(visits.begin(), visits.end());
    return visits;
  }

  size_t count() const {
    std::lock_guard lock(state_->mu);
    return state_->visits.size();
  }

 private:
  struct State {
    std::mutex mu;
    std::vector<Visit> visits;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

std::vector<Visit> sortedVisits(std::vector<Visit> visits) {
  std::sort(visits.begin(), visits.end());
  return visits;
}

TEST(WalkTree, EmptyRootIsComplete) {
  FixtureTree dir(kTreePrefix);
  Recorder recorder;
  EXPECT_TRUE(walk(Context::make(nullptr), dir.root(), recorder.visitor()));
  EXPECT_EQ(recorder.count(), 0u);
}

TEST(WalkTree, RootThatCannotBeListedIsComplete) {
  FixtureTree dir(kTreePrefix);
  writeFile(dir.root() + "/file.txt");
  const std::vector<std::string> roots = {
      dir.root() + "/file.txt",
      dir.root() + "/missing",
      dir.root() + "/file.txt/below",
      "",
  };
  for (const std::string& root : roots) {
    SCOPED_TRACE(root);
    Recorder recorder;
    EXPECT_TRUE(walk(Context::make(nullptr), root, recorder.visitor()));
    EXPECT_EQ(recorder.count(), 0u);
  }
}

// root/
//   a.txt  .hidden  fifo  link-to-sub -> sub  broken -> nowhere
//   sub/
//     b.txt
//     deeper/
//       c.md
//       empty/
class WalkSmallTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.root();
    writeFile(root_ + "/a.txt");
    writeFile(root_ + "/.hidden");
    ASSERT_EQ(mkfifo((root_ + "/fifo").c_str(), 0600), 0) << std::strerror(errno);
    fs::create_directories(root_ + "/sub/deeper/empty");
    writeFile(root_ + "/sub/b.txt");
    writeFile(root_ + "/sub/deeper/c.md");
    fs::create_directory_symlink(root_ + "/sub", root_ + "/link-to-sub");
    fs::create_symlink(root_ + "/nowhere", root_ + "/broken");
  }

  // The visits of a complete walk, given the folder path that the root's
  // entries come with and the cleaned path of the root.
  static std::vector<Visit> expected(const std::string& given, const std::string& clean) {
    const std::string sub = clean.empty() || clean == "." ? "sub" : clean + "/sub";
    return sortedVisits({
        {given, 0, "a.txt", EntryType::regular},
        {given, 0, ".hidden", EntryType::regular},
        {given, 0, "fifo", EntryType::namedPipe},
        {given, 0, "link-to-sub", EntryType::symlink},
        {given, 0, "broken", EntryType::symlink},
        {given, 0, "sub", EntryType::directory},
        {sub, 1, "b.txt", EntryType::regular},
        {sub, 1, "deeper", EntryType::directory},
        {sub + "/deeper", 2, "c.md", EntryType::regular},
        {sub + "/deeper", 2, "empty", EntryType::directory},
    });
  }

  FixtureTree dir_{kTreePrefix};
  std::string root_;
};

TEST_F(WalkSmallTree, VisitsEveryEntryOnceWithItsFolderAndDepth) {
  Recorder recorder;
  EXPECT_TRUE(walk(Context::make(nullptr), root_, recorder.visitor()));
  EXPECT_EQ(recorder.sorted(), expected(root_, root_));
}

TEST_F(WalkSmallTree, RootSpellings) {
  // The root's own entries come with the root as given; the folders below
  // it with cleaned paths.
  fs::create_directory_symlink(root_, root_ + "-link");
  const std::vector<std::pair<std::string, std::string>> roots = {
      {root_ + "/", root_},
      {root_ + "//./", root_},
      {root_ + "/sub/..", root_},
      {root_ + "-link", root_ + "-link"},  // The root may be a link to a folder.
  };
  for (const auto& [given, clean] : roots) {
    SCOPED_TRACE(given);
    Recorder recorder;
    EXPECT_TRUE(walk(Context::make(nullptr), given, recorder.visitor()));
    EXPECT_EQ(recorder.sorted(), expected(given, clean));
  }
  fs::remove(root_ + "-link");
}

TEST_F(WalkSmallTree, RelativeRootGivesRelativePaths) {
  const fs::path before = fs::current_path();
  const fs::path root(root_);
  const std::string name = root.filename().string();
  const std::vector<std::tuple<fs::path, std::string, std::string>> roots = {
      {root.parent_path(), name, name},
      {root.parent_path(), "./" + name + "/", name},
      {root, ".", "."},
      {root / "sub", "..", ".."},
  };
  for (const auto& [cwd, given, clean] : roots) {
    SCOPED_TRACE(given);
    fs::current_path(cwd);
    Recorder recorder;
    const bool complete = walk(Context::make(nullptr), given, recorder.visitor());
    fs::current_path(before);
    EXPECT_TRUE(complete);
    EXPECT_EQ(recorder.sorted(), expected(given, clean));
  }
}

TEST_F(WalkSmallTree, VisitorDecidesWhichFoldersToEnter) {
  Recorder recorder;
  // Keeps out of "deeper" only; says yes to every other entry, files included.
  EXPECT_TRUE(walk(Context::make(nullptr), root_,
                   recorder.visitor([](const Visit& v) { return v.name != "deeper"; })));
  std::vector<Visit> want = expected(root_, root_);
  std::erase_if(want, [&](const Visit& v) { return v.depth == 2; });
  EXPECT_EQ(recorder.sorted(), want);

  Recorder none;
  EXPECT_TRUE(
      walk(Context::make(nullptr), root_, none.visitor([](const Visit&) { return false; })));
  std::erase_if(want, [&](const Visit& v) { return v.depth == 1; });
  EXPECT_EQ(none.sorted(), want);
}

TEST_F(WalkSmallTree, FolderThatCannotBeOpenedIsPassedOver) {
  // The folder goes after its entry has been visited, before it is listed.
  Recorder recorder;
  const std::string sub = root_ + "/sub";
  EXPECT_TRUE(walk(Context::make(nullptr), root_, recorder.visitor([&](const Visit& v) {
    if (v.name == "sub") fs::remove_all(sub);
    return true;
  })));
  std::vector<Visit> want = expected(root_, root_);
  std::erase_if(want, [&](const Visit& v) { return v.depth > 0; });
  EXPECT_EQ(recorder.sorted(), want);
}

TEST_F(WalkSmallTree, ContextThatHasAlreadyEnded) {
  auto parent = Context::make(nullptr);
  parent->cancel();
  for (const auto& context : {parent, Context::make(parent.get())}) {
    Recorder recorder;
    EXPECT_FALSE(walk(context, root_, recorder.visitor()));
    EXPECT_EQ(recorder.count(), 0u);
  }
}

enum class Ending { cancel, parentCancel, deadline };

// The root holds kFiles files and one folder with files of its own. The first
// visit blocks until the test releases it, which happens only after walk has
// returned.
TEST(WalkCancel, EndingWhileAVisitorIsBusy) {
  constexpr int kFiles = 50;
  FixtureTree dir(kTreePrefix);
  const std::string root = dir.root();
  for (int i = 0; i < kFiles; ++i) writeFile(root + "/f" + std::to_string(i));
  fs::create_directory(root + "/sub");
  for (int i = 0; i < 10; ++i) writeFile(root + "/sub/g" + std::to_string(i));
  const size_t rootEntries = kFiles + 1;

  for (const Ending ending : {Ending::cancel, Ending::parentCancel, Ending::deadline}) {
    SCOPED_TRACE(static_cast<int>(ending));
    auto parent = Context::make(nullptr);
    auto context = ending == Ending::deadline ? Context::make(parent.get(), deadlineAfter(200ms))
                                              : Context::make(parent.get());

    struct Gate {
      std::mutex mu;
      std::condition_variable cv;
      bool entered = false;
      bool released = false;
      bool timedOut = false;
    };
    auto gate = std::make_shared<Gate>();
    Recorder recorder;
    visitFunc record = recorder.visitor();
    auto first = std::make_shared<std::atomic<bool>>(true);
    visitFunc visitor = [gate, first, record](const std::string& folder, int depth,
                                              const listedEntry& e) {
      const bool answer = record(folder, depth, e);
      if (first->exchange(false)) {
        std::unique_lock lock(gate->mu);
        gate->entered = true;
        gate->cv.notify_all();
        gate->timedOut = !gate->cv.wait_for(lock, kPatience, [&] { return gate->released; });
      }
      return answer;
    };

    std::thread ender([&] {
      std::unique_lock lock(gate->mu);
      gate->cv.wait_for(lock, kPatience, [&] { return gate->entered; });
      lock.unlock();
      if (ending == Ending::cancel) context->cancel();
      if (ending == Ending::parentCancel) parent->cancel();
    });
    const bool complete = walk(context, root, visitor);
    bool entered;
    {
      std::lock_guard lock(gate->mu);
      entered = gate->entered;
      gate->released = true;
      gate->cv.notify_all();
    }
    ender.join();

    EXPECT_FALSE(complete);
    EXPECT_TRUE(entered);
    // The worker that was busy finishes its folder after walk has returned...
    EXPECT_TRUE(eventually([&] { return recorder.count() >= rootEntries; }));
    {
      std::lock_guard lock(gate->mu);
      EXPECT_FALSE(gate->timedOut) << "walk waited for the busy visitor";
    }
    // ...but no further folder is listed.
    for (const Visit& v : recorder.sorted()) EXPECT_EQ(v.depth, 0) << v.folder << " " << v.name;
    EXPECT_EQ(recorder.count(), rootEntries);
  }
}

TEST(WalkBig, ManyFoldersSixteenWorkers) {
  constexpr int kTop = 20, kSub = 10, kFiles = 20;
  FixtureTree dir(kTreePrefix);
  const std::string root = dir.root();
  for (int t = 0; t < kTop; ++t) {
    const std::string top = root + "/t" + std::to_string(t);
    for (int s = 0; s < kSub; ++s) {
      const std::string sub = top + "/s" + std::to_string(s);
      fs::create_directories(sub);
      for (int f = 0; f < kFiles; ++f) writeFile(sub + "/f" + std::to_string(f));
    }
  }

  // Visits below the root wait until kWalkWorkers of them run at once (or
  // patience runs out), which shows that the workers visit concurrently and
  // that there are that many of them.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    int inside = 0;
    int peak = 0;
    bool open = false;
    std::set<std::thread::id> threads;
  };
  auto shared = std::make_shared<Shared>();
  Recorder recorder;
  visitFunc record = recorder.visitor();
  visitFunc visitor = [shared, record](const std::string& folder, int depth, const listedEntry& e) {
    const bool answer = record(folder, depth, e);
    std::unique_lock lock(shared->mu);
    shared->threads.insert(std::this_thread::get_id());
    if (depth > 0 && !shared->open) {
      shared->peak = std::max(shared->peak, ++shared->inside);
      if (shared->inside >= kWalkWorkers) {
        shared->open = true;
        shared->cv.notify_all();
      }
      if (!shared->cv.wait_for(lock, kPatience, [&] { return shared->open; })) {
        shared->open = true;  // Too few at once: let the rest pass, and fail below.
        shared->cv.notify_all();
      }
      --shared->inside;
    }
    return answer;
  };

  EXPECT_TRUE(walk(Context::make(nullptr), root, visitor));

  const std::vector<Visit> visits = recorder.sorted();
  EXPECT_EQ(visits.size(), static_cast<size_t>(kTop + kTop * kSub + kTop * kSub * kFiles));
  EXPECT_EQ(std::adjacent_find(visits.begin(), visits.end()), visits.end());
  size_t files = 0;
  for (const Visit& v : visits) {
    if (v.type == EntryType::regular) {
      ++files;
      EXPECT_EQ(v.depth, 2);
    }
  }
  EXPECT_EQ(files, static_cast<size_t>(kTop * kSub * kFiles));

  std::lock_guard lock(shared->mu);
  EXPECT_EQ(shared->peak, kWalkWorkers);
  EXPECT_LE(shared->threads.size(), static_cast<size_t>(kWalkWorkers));
}

}  // namespace
}  // namespace tarnwick::search
