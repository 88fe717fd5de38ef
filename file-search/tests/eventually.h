// Waiting in tests for something that another thread makes true.
#pragma once

#include <chrono>
#include <thread>

namespace tarnwick::search::testing {

// Generous bound for waits that should end within milliseconds; only reached
// when the code under test is broken.
inline constexpr auto kPatience = std::chrono::seconds(10);

// Polls predicate every millisecond until it holds (true) or kPatience has
// passed (false).
template <typename Predicate>
bool eventually(Predicate predicate) {
  using Clock = std::chrono::steady_clock;
  const auto giveUp = Clock::now() + kPatience;
  while (!predicate()) {
    if (Clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tarnwick::search::testing
