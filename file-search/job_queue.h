// A bounded first-in-first-out queue between the walk and the file workers.
// It can be closed; waits also end when the search's context ends.
//
// Waking a sleeping thread costs a system call, so a push wakes a taker only
// when no taker is awake or the jobs pile up beyond what the awake takers
// will soon take; awake takers drain the queue before they sleep.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>
#include <vector>

namespace tarnwick::search {

template <typename T>
class JobQueue {
 public:
  // takers: how many threads will take jobs.
  JobQueue(size_t capacity, size_t takers, std::stop_token stop)
      : capacity_(capacity), takers_(takers), stop_(std::move(stop)) {}

  // Waits for room and queues job; false (job dropped) once the search ended.
  bool push(T job) {
    std::unique_lock lock(mu_);
    while (jobs_.size() >= capacity_ && !stop_.stop_requested()) {
      // Woken at half room (see popSome), or when the search ends.
      ++waitingForRoom_;
      room_.wait(lock);
      --waitingForRoom_;
    }
    if (stop_.stop_requested()) return false;
    jobs_.push_back(std::move(job));
    const size_t awake = takers_ - sleeping_;
    if (sleeping_ > 0 && (awake == 0 || jobs_.size() > 2 * awake)) ready_.notify_one();
    return true;
  }

  // Waits for jobs and moves up to most of them into out (which it clears);
  // false, with out empty, once the queue is closed and empty or the search
  // ended. Taking several at once halves the traffic on the queue's lock.
  bool popSome(std::vector<T>& out, size_t most) {
    out.clear();
    std::unique_lock lock(mu_);
    while (jobs_.empty() && !closed_ && !stop_.stop_requested()) {
      ++sleeping_;
      ready_.wait(lock);
      --sleeping_;
    }
    if (jobs_.empty() || stop_.stop_requested()) return false;
    // Leave work for the other awake takers.
    const size_t awake = takers_ - sleeping_;
    const size_t share = std::max<size_t>(1, jobs_.size() / std::max<size_t>(1, awake));
    const size_t n = std::min({most, share, jobs_.size()});
    for (size_t i = 0; i < n; ++i) {
      out.push_back(std::move(jobs_.front()));
      jobs_.pop_front();
    }
    // Waiting offers are let in once half the room is free, so that each
    // wake-up admits many jobs rather than one.
    if (waitingForRoom_ > 0 && jobs_.size() <= capacity_ / 2) room_.notify_all();
    return true;
  }

  // No more jobs will come; takers get what is queued, then nothing.
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    ready_.notify_all();
  }

  // Wakes every waiter to look at the search's end again.
  void wakeAll() {
    std::lock_guard lock(mu_);
    ready_.notify_all();
    room_.notify_all();
  }

 private:
  const size_t capacity_;
  const size_t takers_;
  const std::stop_token stop_;
  std::mutex mu_;
  std::condition_variable ready_;  // A job came, or the queue closed.
  std::condition_variable room_;   // A job left.
  std::deque<T> jobs_;
  bool closed_ = false;
  size_t sleeping_ = 0;        // Takers waiting for jobs.
  size_t waitingForRoom_ = 0;  // Offers waiting for a free place.
};

}  // namespace tarnwick::search
