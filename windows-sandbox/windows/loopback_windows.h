// The container's loopback exemption, which lets it reach services on this
// machine: checked and set up with the network isolation tool.
#pragma once

#include "windows-sandbox/dispatch.h"

namespace tarnwick::sandbox {

// Whether the tool's list of exemptions holds the container's identifier
// (compared without regard to case, anywhere in its output).
ExemptResult loopbackExempt();

// Starts the tool elevated to add the exemption, without waiting for it.
Failure setupLoopback();

}  // namespace tarnwick::sandbox
