// Cancellation contexts.
//
// A context ends when it is cancelled, when its deadline passes or when the
// context it was made under ends, whichever comes first. Ending is final and
// idempotent. Cancelling never blocks on anything but short internal locks:
// it marks the context and its descendants ended and hands their registered
// actions to the wake-up thread, a single process-wide thread that also fires
// deadlines. So actions never run on the thread that cancels.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace tarnwick::search {

class Context {
  struct ParentLink {
    Context* child;
    void operator()() noexcept { child->cancel(); }
  };

 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

  // A context under parent (nullptr: under the background, which never ends)
  // that also ends at deadline.
  static std::shared_ptr<Context> make(const Context* parent,
                                       Clock::time_point deadline = kNoDeadline);

  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();

  bool ended() const noexcept { return source_.stop_requested(); }

  // Stays valid after the context is gone; cheap to poll.
  std::stop_token token() const noexcept { return source_.get_token(); }

  // Fires the cancel handle. Any thread may call it, any number of times.
  void cancel() noexcept;

  // An action registered by onEnd. Destroying it withdraws the action; once
  // the action has been handed to the wake-up thread, withdrawing has no effect.
  class Registration {
   public:
    struct Post {
      std::function<void()> action;
      void operator()() noexcept;
    };
    explicit Registration(std::unique_ptr<std::stop_callback<Post>> callback)
        : callback_(std::move(callback)) {}

   private:
    std::unique_ptr<std::stop_callback<Post>> callback_;
  };

  // Runs action on the wake-up thread once the context has ended (soon, if it
  // already has). The action must be short and must not block.
  [[nodiscard]] Registration onEnd(std::function<void()> action) const;

 private:
  explicit Context(Clock::time_point deadline) : deadline_(deadline) {}

  std::stop_source source_;
  const Clock::time_point deadline_;
  uint64_t timerId_ = 0;  // 0: no deadline registered. Set once, in make.
  // Declared last so that it is withdrawn before the rest is destroyed.
  std::optional<std::stop_callback<ParentLink>> parentLink_;
};

// The deadline `duration` ahead of now, saturating at Context::kNoDeadline
// instead of overflowing.
Context::Clock::time_point deadlineAfter(std::chrono::nanoseconds duration);

}  // namespace tarnwick::search
