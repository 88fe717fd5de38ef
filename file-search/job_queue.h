// A bounded first-in-first-out queue between the walk and the file workers.
// It can be closed; waits also end when the search's context ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace tarnwick::search {

template <typename T>
class JobQueue {
 public:
  JobQueue(size_t capacity, std::stop_token stop) : capacity_(capacity), stop_(std::move(stop)) {}

  // Waits for room and queues job; false (job dropped) once the search ended.
  bool push(T job) {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return jobs_.size() < capacity_ || stop_.stop_requested(); });
    if (stop_.stop_requested()) return false;
    jobs_.push_back(std::move(job));
    ready_.notify_one();
    return true;
  }

  // Waits for a job; none once the queue is closed and empty or the search
  // ended.
  std::optional<T> pop() {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return !jobs_.empty() || closed_ || stop_.stop_requested(); });
    if (jobs_.empty() || stop_.stop_requested()) return std::nullopt;
    T job = std::move(jobs_.front());
    jobs_.pop_front();
    room_.notify_one();
    return job;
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
  const std::stop_token stop_;
  std::mutex mu_;
  std::condition_variable ready_;  // A job came, or the queue closed.
  std::condition_variable room_;   // A job left.
  std::deque<T> jobs_;
  bool closed_ = false;
};

}  // namespace tarnwick::search
