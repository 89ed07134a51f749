// The finite source size applied to scan images after a calculation: every image of the shown
// stack is restored from the raw copy and convolved in place by the slice library. No windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMultiSlice;

// Readout planes of one calculation: 0 (the entrance plane) and every multiple of period up to the
// slices passed, closed by the last slice; {slices passed} alone when the period is below 1.
// thickness is cut to [0, stackSlices].
std::vector<int> DetectionPlaneList(int thicknessSlices, int stackSlices, int readoutPeriod);

// Scan stacks [plane][detector][ny][nx] and what the convolution needs of them.
struct SourceProfileImages {
    float* shown = nullptr;
    const float* raw = nullptr;
    unsigned nx = 0, ny = 0, planes = 0, detectors = 0;
    float pixelX = 0.0f, pixelY = 0.0f;  // nm
    float sourceSize = 0.0f;             // nm, the absolute value is used
    int profile = 0;                     // 0 point, 1 Gaussian, 2 Lorentz, 3 disk
};

// Receives each progress text.
using SourceProfileReport = std::function<void(const std::string& text)>;

// Copies raw over shown and, for a positive source size, convolves every image once; a failed
// image does not stop the others, and after one the shown stack is the raw one again. Returns the
// number of images that failed (every image without a loaded library), or -1 when a stack is missing.
int64_t ConvolveSourceProfileImages(CMultiSlice& library, const SourceProfileImages& images,
                                    const SourceProfileReport& report);
