// One private X server (Xvfb) per test process, so the desktop backend's tests need no display of their
// own and never touch the user's. Every wait is bounded.
#pragma once

#include <string>
#include <vector>

namespace XServer {

// Starts Xvfb on a display number it picks itself and points DISPLAY at it; false with the reason
// when none can be started. Later calls return the first result.
bool Start(std::string& why);
// Runs a program (looked up in PATH) and waits at most `timeoutMs`; its exit code, -1 when it could not
// run or did not finish in time (it is killed then).
int Run(const std::vector<std::string>& args, int timeoutMs);

}  // namespace XServer
