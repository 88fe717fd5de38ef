// Work that no input may let run away. A list of tasks (the pages of a
// document, or one image) is done in a child process under limits on memory
// and time, and what each task emits comes back to the scanner, which
// writes it. The child is a copy of the scanner as it stands, the document
// open and the models loaded, and it does task after task, so a task costs
// what it would here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarnwick::vision {

// What one task may take. A task has two steps: making a picture (decoding
// or drawing it), which a hostile file can make endless, and reading it,
// which takes time in proportion to the picture.
struct TaskBounds {
  // Address space the child may take beyond what the scanner holds when
  // the child starts.
  uint64_t memoryBytes = 0;
  // Processor time of the first step, and of the whole task; the wall clock
  // gives the whole task kSpareWallSeconds more.
  int firstStepSeconds = 0;
  int cpuSeconds = 0;
};
inline constexpr int kSpareWallSeconds = 10;

// Runs task(0), ..., task(count - 1) in order in child processes within
// bounds, and writes what each emitted once it is done. A task that ends
// through fail ends the process the same way, after the tasks before it.
// A task that reaches a bound, or whose child dies, is tried again in a new
// child, unless its child had done nothing before it (the bound is then its
// own); then exceeded(i) is called here in its place, and the tasks after
// it go on in a new child.
void runTasks(size_t count, const TaskBounds& bounds, const std::function<void(size_t)>& task,
              const std::function<void(size_t)>& exceeded);

// Called by a task when its first step is done: the rest of the task's
// processor time becomes its own. Does nothing outside a task.
void endFirstStep();

}  // namespace tarnwick::vision
