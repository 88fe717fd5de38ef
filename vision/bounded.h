// Work that no input may let run away: it runs in a child process under
// limits on memory and time, and what it writes comes back to the scanner.
// The child is a copy of the scanner as it stands (documents opened and
// models loaded stay loaded), so the work costs no more than it would here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarnwick::vision {

// Work in two steps: making a picture (decoding or drawing it), which a
// hostile file can make endless, and reading it, which takes time in
// proportion to the picture.
struct Bounds {
  // Address space the child may take beyond what the scanner holds when
  // the child starts.
  uint64_t memoryBytes = 0;
  // Processor time of the first step, and of the whole run; the wall clock
  // gives the whole run kSpareWallSeconds more.
  int firstStepSeconds = 0;
  int cpuSeconds = 0;
};
inline constexpr int kSpareWallSeconds = 10;

struct BoundedRun {
  enum class Ending {
    finished,  // The work returned: output holds all it emitted.
    failed,    // The work ended through fail: output ends with its "error" event.
    exceeded,  // A bound was reached, the child died, or no child could start.
  };
  Ending ending = Ending::exceeded;
  std::string output;  // The child's standard output, whole when not exceeded.
};

// Runs work in a child process within bounds. The child's standard output
// (where emit and fail write) is a pipe to this process, and the child ends
// with this process. The calling thread waits for the child.
BoundedRun runBounded(const Bounds& bounds, const std::function<void()>& work);

// Called by the work of a bounded run when its first step is done: the rest
// of the run's processor time becomes its own. Does nothing elsewhere.
void endFirstStep();

}  // namespace tarnwick::vision
