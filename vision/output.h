// The two ways out of the scanner: every byte it writes passes through emit,
// and every failure through fail.
#pragma once

#include <string_view>

#include "vision/event.h"

namespace tarnwick::vision {

// Writes object to standard output as one line, in one write, before it
// returns. An object that cannot be written as JSON is dropped silently.
// Once the host has closed its end (SIGPIPE is ignored, so the write fails
// with EPIPE), the process ends at once with status 1.
void emit(const EventObject& object);

// Writes event lines that are already encoded (by emit, in a child process)
// as emit writes one.
void emitLines(std::string_view lines);

// Emits the "error" event with message and ends the process at once with
// status 1.
[[noreturn]] void fail(std::string_view message);

}  // namespace tarnwick::vision
