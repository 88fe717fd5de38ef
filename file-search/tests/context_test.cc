/*
 * Tests Context: cancelling ends a context once and for good, deadlines end it when they pass,
 * ending flows from parent to child but not back, and onEnd actions run on another thread. Probe
 * counts an action's runs and keeps the thread of the first through shared state and a promise.
 * drainActions waits for every action handed over so far by queueing one more behind them. Endings
 * that come from a deadline are awaited with eventually rather than checked at once.
 */
#include "file-search/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "file-search/tests/eventually.h"

namespace tarnwick::search {
namespace {

using namespace std::chrono_literals;
using Clock = Context::Clock;

using testing::eventually;
using testing::kPatience;

// An end-of-context action that records how often and on which thread it
// ran. Its state is shared with the action, so a late run stays harmless.
class Probe {
 public:
  // The lambda holds its own copy of the shared_ptr, so State stays alive as long as the action
  // does, even after the Probe or its context is gone.
  std::function<void()> action() const {
    return [state = state_] {
      // runs++ yields the value before the increment, so only the first run sets the promise; a
      // second set_value would throw std::future_error.
      if (state->runs++ == 0) state->ranOn.set_value(std::this_thread::get_id());
    };
  }
  // Waits for the first run; false when it never came.
  bool ran() const { return ranOn_.wait_for(kPatience) == std::future_status::ready; }
  // Blocks until the first run with no time limit, so tests call ran() first.
  std::thread::id thread() const { return ranOn_.get(); }
  int runs() const { return state_->runs; }

 private:
  struct State {
    std::atomic<int> runs = 0;
    std::promise<std::thread::id> ranOn;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  // Built from state_, which is declared, and so initialised, before it. Sharing the future lets
  // ran() and thread() each be called more than once.
  std::shared_future<std::thread::id> ranOn_ = state_->ranOn.get_future().share();
};

// Waits until every action handed to the wake-up thread so far has run: the
// thread runs actions one at a time, in the order they were handed over.
void drainActions() {
  // The context is cancelled before the probe is registered, so its action is queued behind every
  // earlier one. Since actions run one at a time in order, its run means all earlier ones have
  // run.
  auto ended = Context::make(nullptr);
  ended->cancel();
  Probe probe;
  const auto registration = ended->onEnd(probe.action());
  // On failure this ASSERT returns only from drainActions; the calling test carries on.
  ASSERT_TRUE(probe.ran());
}

TEST(ContextCancel, EndsOnceAndStaysEnded) {
  auto context = Context::make(nullptr);
  // Taken before the cancel, to show that a token already handed out sees the stop.
  const std::stop_token token = context->token();
  EXPECT_FALSE(context->ended());
  EXPECT_FALSE(token.stop_requested());

  Probe probe;
  const auto registration = context->onEnd(probe.action());
  context->cancel();
  EXPECT_TRUE(context->ended());
  EXPECT_TRUE(token.stop_requested());
  // The repeated cancels are checked below: the action still runs only once.
  context->cancel();
  context->cancel();
  EXPECT_TRUE(context->ended());

  // The action runs on another thread, so without draining, runs() could still read 0.
  drainActions();
  EXPECT_EQ(probe.runs(), 1);
}

TEST(ContextCancel, TokenOutlivesTheContext) {
  std::stop_token token;
  {
    auto context = Context::make(nullptr);
    // The token is kept past the scope in which the context is destroyed.
    token = context->token();
    context->cancel();
  }
  EXPECT_TRUE(token.stop_requested());
}

TEST(ContextCancel, FromManyThreadsAtOnce) {
  auto context = Context::make(nullptr);
  auto child = Context::make(context.get());
  Probe probe;
  const auto registration = context->onEnd(probe.action());
  // Holds every thread back until all are created, so the eight cancels race one another.
  std::atomic<bool> go = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      context->cancel();
      EXPECT_TRUE(context->ended());
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  // The child's ending must follow from the parent's cancel whichever thread won the race.
  EXPECT_TRUE(child->ended());
  drainActions();
  EXPECT_EQ(probe.runs(), 1);
}

TEST(ContextDeadline, EndsTheContextWhenItPasses) {
  auto context = Context::make(nullptr, deadlineAfter(20ms));
  Probe probe;
  const auto registration = context->onEnd(probe.action());
  EXPECT_TRUE(eventually([&] { return context->ended(); }));
  EXPECT_TRUE(probe.ran());
}

TEST(ContextDeadline, AlreadyPassed) {
  // Covers a past, a present and a negative deadline. nanoseconds::min must still give a passed
  // deadline rather than one far in the future.
  for (const auto deadline : {Clock::now() - 1s, Clock::now(), deadlineAfter(-5s),
                              deadlineAfter(std::chrono::nanoseconds::min())}) {
    auto context = Context::make(nullptr, deadline);
    EXPECT_TRUE(eventually([&] { return context->ended(); }));
  }
}

TEST(ContextDeadline, FarDeadlineDoesNotEndAtOnce) {
  for (const auto deadline : {deadlineAfter(1h), Context::kNoDeadline}) {
    auto context = Context::make(nullptr, deadline);
    EXPECT_FALSE(context->ended());
    context->cancel();
    EXPECT_TRUE(context->ended());
  }
}

TEST(ContextDeadline, EarlierDeadlineAddedAfterALaterOne) {
  auto later = Context::make(nullptr, deadlineAfter(1h));
  // Timing-based: if the wake-up thread has not yet begun waiting for the later deadline, the test
  // passes without exercising that case.
  std::this_thread::sleep_for(5ms);  // Lets the wake-up thread settle on the later one.
  auto sooner = Context::make(nullptr, deadlineAfter(10ms));
  EXPECT_TRUE(eventually([&] { return sooner->ended(); }));
  EXPECT_FALSE(later->ended());
}

// The wake-up thread may be waiting for exactly the deadline of a context
// that goes away; it must then carry on with the others. (A fault here shows
// as a use after free under -fsanitize=address.)
TEST(ContextDeadline, ContextDestroyedWhileItsDeadlineIsAwaited) {
  for (int i = 0; i < 5; ++i) {
    auto awaited = Context::make(nullptr, deadlineAfter(1h));
    std::this_thread::sleep_for(2ms);  // Lets the wake-up thread settle on it.
    awaited.reset();
  }
  auto last = Context::make(nullptr, deadlineAfter(10ms));
  EXPECT_TRUE(eventually([&] { return last->ended(); }));
}

TEST(ContextDeadline, DeadlineAfterSaturates) {
  for (const auto duration :
       {std::chrono::nanoseconds::max(), std::chrono::nanoseconds::max() - 1ns,
        std::chrono::nanoseconds(9223372036854000000)}) {
    EXPECT_EQ(deadlineAfter(duration), Context::kNoDeadline);
  }
  const auto before = Clock::now();
  const auto hourAhead = deadlineAfter(1h);
  const auto after = Clock::now();
  // Clock reads taken before and after the call bound where an hour ahead can fall.
  EXPECT_GE(hourAhead, before + 1h);
  EXPECT_LE(hourAhead, after + 1h);
}

TEST(ContextTree, ChildEndsWithItsParent) {
  auto parent = Context::make(nullptr);
  auto child = Context::make(parent.get());
  auto grandchild = Context::make(child.get());
  auto sibling = Context::make(parent.get(), deadlineAfter(1h));
  EXPECT_FALSE(child->ended());
  EXPECT_FALSE(grandchild->ended());
  parent->cancel();
  EXPECT_TRUE(child->ended());
  EXPECT_TRUE(grandchild->ended());
  // The sibling's own hour-long deadline does not keep it alive once its parent is cancelled.
  EXPECT_TRUE(sibling->ended());
}

TEST(ContextTree, ChildOfAnEndedParentIsBornEnded) {
  auto parent = Context::make(nullptr);
  parent->cancel();
  auto child = Context::make(parent.get());
  // Its own deadline is far off, yet it is ended from birth because its parent already is.
  auto withDeadline = Context::make(parent.get(), deadlineAfter(1h));
  EXPECT_TRUE(child->ended());
  EXPECT_TRUE(withDeadline->ended());
  auto grandchild = Context::make(child.get());
  EXPECT_TRUE(grandchild->ended());
}

TEST(ContextTree, CancellingAChildLeavesTheParent) {
  auto parent = Context::make(nullptr);
  auto child = Context::make(parent.get());
  auto sibling = Context::make(parent.get());
  auto grandchild = Context::make(child.get());
  child->cancel();
  EXPECT_TRUE(child->ended());
  EXPECT_TRUE(grandchild->ended());
  EXPECT_FALSE(parent->ended());
  EXPECT_FALSE(sibling->ended());
}

TEST(ContextTree, ChildEndsAtItsParentsDeadline) {
  auto parent = Context::make(nullptr, deadlineAfter(20ms));
  auto child = Context::make(parent.get());
  EXPECT_TRUE(eventually([&] { return child->ended(); }));
}

TEST(ContextTree, ChildsOwnDeadlineLeavesTheParent) {
  auto parent = Context::make(nullptr);
  auto child = Context::make(parent.get(), deadlineAfter(10ms));
  EXPECT_TRUE(eventually([&] { return child->ended(); }));
  EXPECT_FALSE(parent->ended());
}

TEST(ContextTree, EitherMayGoFirst) {
  {
    auto parent = Context::make(nullptr);
    auto keep = Context::make(parent.get());
    // The parent must still reach the kept child after this dropped one is gone.
    Context::make(parent.get());  // Made and dropped at once.
    parent->cancel();
    EXPECT_TRUE(keep->ended());
  }
  {
    auto parent = Context::make(nullptr);
    auto child = Context::make(parent.get());
    // Destroying the parent first does not end the child; the child can still be cancelled on its
    // own.
    parent.reset();
    EXPECT_FALSE(child->ended());
    child->cancel();
    EXPECT_TRUE(child->ended());
  }
}

TEST(ContextOnEnd, RunsOffTheCancellingThread) {
  auto context = Context::make(nullptr);
  Probe probe;
  const auto registration = context->onEnd(probe.action());
  context->cancel();
  ASSERT_TRUE(probe.ran());
  // Even though cancel was called here, the action ran on a different thread.
  EXPECT_NE(probe.thread(), std::this_thread::get_id());
}

TEST(ContextOnEnd, RunsWhenRegisteredOnAnEndedContext) {
  auto context = Context::make(nullptr);
  context->cancel();
  Probe probe;
  const auto registration = context->onEnd(probe.action());
  ASSERT_TRUE(probe.ran());
  EXPECT_NE(probe.thread(), std::this_thread::get_id());
}

TEST(ContextOnEnd, RunsWhenTheParentEnds) {
  auto parent = Context::make(nullptr);
  auto child = Context::make(parent.get());
  Probe probe;
  const auto registration = child->onEnd(probe.action());
  parent->cancel();
  EXPECT_TRUE(probe.ran());
}

TEST(ContextOnEnd, WithdrawnActionDoesNotRun) {
  auto context = Context::make(nullptr);
  Probe withdrawnProbe, keptProbe;
  std::optional<Context::Registration> withdrawn = context->onEnd(withdrawnProbe.action());
  const auto kept = context->onEnd(keptProbe.action());
  // Resetting the optional destroys the Registration, which withdraws its action before the
  // cancel.
  withdrawn.reset();
  context->cancel();
  drainActions();
  EXPECT_EQ(withdrawnProbe.runs(), 0);
  EXPECT_EQ(keptProbe.runs(), 1);
}

TEST(ContextOnEnd, WithdrawingAfterTheActionRanIsHarmless) {
  auto context = Context::make(nullptr);
  Probe probe;
  {
    const auto registration = context->onEnd(probe.action());
    context->cancel();
    ASSERT_TRUE(probe.ran());
  }
  // The registration is gone and the context then released; the drain shows the wake-up thread
  // still runs later actions.
  context.reset();
  drainActions();
}

TEST(ContextOnEnd, ActionMayOutliveTheContext) {
  Probe probe;
  {
    auto context = Context::make(nullptr);
    const auto registration = context->onEnd(probe.action());
    context->cancel();
  }
  // The action runs even though the context and its registration were both destroyed right after
  // the cancel.
  EXPECT_TRUE(probe.ran());
}

}  // namespace
}  // namespace tarnwick::search
