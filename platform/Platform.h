// The few things that differ per operating system. One header, one source per OS.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The native handle of the GL context current on the calling thread, or null.
void* CurrentGlContext();

// Nanoseconds of a clock that never goes back.
int64_t MonotonicNanos();

// The value of an environment variable; empty optional when it is absent (an empty value is present).
std::optional<std::string> GetEnv(const char* name);

// Text for a developer watching the process: the debugger output where the OS has one.
void DebugOutput(const std::string& text);

}  // namespace platform
