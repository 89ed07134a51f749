// One private X server (Xvfb) per test process, so the desktop backend's tests need no display of their
// own and never touch the user's. Every wait is bounded.
#pragma once

#include <string>
#include <vector>

namespace XServer {

// A common desktop size, so that windows placed beside others stay on the screen for their pictures.
constexpr int kDefaultWidth = 1920, kDefaultHeight = 1200;

// Starts Xvfb with one screen of the given size on a display number it picks itself and points
// DISPLAY at it; false with the reason when none can be started. The toolkit connects once per
// process, so later calls return the first result, and false when they ask for another screen size.
bool Start(std::string& why, int width = kDefaultWidth, int height = kDefaultHeight);
// Runs a program (looked up in PATH) and waits at most `timeoutMs`; its exit code, -1 when it could not
// run or did not finish in time (it is killed then).
int Run(const std::vector<std::string>& args, int timeoutMs);

}  // namespace XServer
