// Detached tasks on threads of their own.
#pragma once

#include <functional>

namespace tarnwick::search {

// Runs a copy of body on a new detached thread. Returns false, without running it,
// when the system cannot create a thread; callers then do the work another
// way rather than fail. Exceptions that escape body are swallowed.
bool startTask(const std::function<void()>& body) noexcept;

}  // namespace tarnwick::search
