#include "file-search/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::search {

namespace {

// The process-wide thread that fires deadlines and runs end-of-context
// actions. It is started on first use and lives as long as the process.
class WakeupThread {
 public:
  using Clock = Context::Clock;

  static WakeupThread& instance() {
    static WakeupThread* const thread = new WakeupThread;  // Never destroyed.
    return *thread;
  }

  uint64_t addDeadline(Clock::time_point at, std::weak_ptr<Context> context) {
    std::lock_guard lock(mu_);
    const uint64_t id = ++lastId_;
    const bool earliest = deadlines_.empty() || at < deadlines_.begin()->first.first;
    deadlines_.emplace(Key{at, id}, std::move(context));
    if (earliest) cv_.notify_one();
    return id;
  }

  void removeDeadline(Clock::time_point at, uint64_t id) {
    std::lock_guard lock(mu_);
    deadlines_.erase(Key{at, id});
  }

  void post(std::function<void()> action) {
    std::lock_guard lock(mu_);
    actions_.push_back(std::move(action));
    cv_.notify_one();
  }

 private:
  using Key = std::pair<Clock::time_point, uint64_t>;

  WakeupThread() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (!actions_.empty()) {
        std::vector<std::function<void()>> batch;
        batch.swap(actions_);
        lock.unlock();
        for (auto& action : batch) action();
        lock.lock();
        continue;
      }
      const auto now = Clock::now();
      if (!deadlines_.empty() && deadlines_.begin()->first.first <= now) {
        std::vector<std::weak_ptr<Context>> due;
        while (!deadlines_.empty() && deadlines_.begin()->first.first <= now) {
          due.push_back(std::move(deadlines_.begin()->second));
          deadlines_.erase(deadlines_.begin());
        }
        lock.unlock();
        for (auto& weak : due) {
          if (auto context = weak.lock()) context->cancel();
        }
        lock.lock();
        continue;
      }
      if (deadlines_.empty()) {
        cv_.wait(lock);
      } else {
        // A copy: the entry may be erased while this thread waits.
        const Clock::time_point next = deadlines_.begin()->first.first;
        cv_.wait_until(lock, next);
      }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> actions_;
  std::map<Key, std::weak_ptr<Context>> deadlines_;
  uint64_t lastId_ = 0;
};

}  // namespace

std::shared_ptr<Context> Context::make(const Context* parent, Clock::time_point deadline) {
  std::shared_ptr<Context> context(new Context(deadline));
  if (parent != nullptr) {
    // Runs at once when the parent has already ended.
    context->parentLink_.emplace(parent->token(), ParentLink{context.get()});
  }
  if (deadline != kNoDeadline && !context->ended()) {
    context->timerId_ = WakeupThread::instance().addDeadline(deadline, context);
  }
  return context;
}

Context::~Context() {
  if (timerId_ != 0) WakeupThread::instance().removeDeadline(deadline_, timerId_);
}

void Context::cancel() noexcept {
  // Runs the children's links and the registered posts on this thread. The
  // deadline entry, if any, is dropped by the destructor.
  source_.request_stop();
}

void Context::Registration::Post::operator()() noexcept { WakeupThread::instance().post(action); }

Context::Registration Context::onEnd(std::function<void()> action) const {
  return Registration(std::make_unique<std::stop_callback<Registration::Post>>(
      token(), Registration::Post{std::move(action)}));
}

Context::Clock::time_point deadlineAfter(std::chrono::nanoseconds duration) {
  const auto now = Context::Clock::now();
  if (duration > Context::kNoDeadline - now) return Context::kNoDeadline;
  return now + duration;
}

}  // namespace tarnwick::search
