#include "file-search/task.h"

#include <pthread.h>

#include <memory>

namespace tarnwick::search {

namespace {

// Enough for the deepest call chain of a request; set explicitly so that
// thousands of tasks do not each reserve the default (often 8 MiB).
constexpr size_t kStackBytes = 1 << 20;

void* runBody(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  try {
    (*body)();
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

bool startTask(const std::function<void()>& body) noexcept {
  std::unique_ptr<std::function<void()>> owned;
  try {
    owned = std::make_unique<std::function<void()>>(body);
  } catch (...) {
    return false;
  }
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, kStackBytes);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, runBody, owned.get()) == 0;
  pthread_attr_destroy(&attr);
  if (started) owned.release();  // Now owned by runBody.
  return started;
}

}  // namespace tarnwick::search
