/*
 * Lists the thicknesses at which images are read out and applies the source profile to a stack of
 * such images. The convolution runs on a copy, image by image through the slice library, while the
 * raw stack stays as it is. Progress goes out through the report callback.
 */
#include "app/SourceProfile.h"

#include "platform/Format.h"
#include "sample/SliceLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Thickness 10 in a stack of 20 with period 4 gives 0, 4, 8, 10: the final plane is added when the
// period misses it. A period below 1 gives only the final plane.
std::vector<int> DetectionPlaneList(int thicknessSlices, int stackSlices, int readoutPeriod)
{
    const int passed = std::clamp(thicknessSlices, 0, std::max(stackSlices, 0));
    if (readoutPeriod < 1)
        return {passed};
    std::vector<int> planes{0};
    for (int i = readoutPeriod; i <= passed; i += readoutPeriod)
        planes.push_back(i);
    if (planes.back() != passed)
        planes.push_back(passed);
    return planes;
}

// Returns -1 without image buffers, otherwise the number of failed convolutions, 0 also when there
// was nothing to convolve.
int64_t ConvolveSourceProfileImages(CMultiSlice& library, const SourceProfileImages& images,
                                    const SourceProfileReport& report)
{
    if (!images.shown || !images.raw)
        return -1;
    static const std::string title = "Applying partial spatial coherence ...\r\n";
    report(title + "- initializing image convolutions.");

    const size_t imageSize = size_t(images.nx) * images.ny;
    const size_t count = size_t(images.planes) * images.detectors;
    std::memcpy(images.shown, images.raw, count * imageSize * sizeof(float));

    const float source = std::fabs(images.sourceSize);
    // Written as a negation so that a NaN size also ends here, with the raw images shown.
    if (!(source > 0.0f) || images.planes == 0)
        return 0;

    const int nx = int(images.nx), ny = int(images.ny);
    const long long total = (long long)count;
    int64_t failed = 0;
    long long number = 0;
    for (unsigned p = 0; p < images.planes; ++p) {
        for (unsigned d = 0; d < images.detectors; ++d) {
            report(title + Format("- image convolution %lld (%lld).", ++number, total));
            float* image = images.shown + (size_t(p) * images.detectors + d) * imageSize;
            // Stays 0 when the library is not loaded, so each image then counts as failed.
            int ok = 0;
            if (library.IsLoaded()) {
                int status = 0;
                library.m_lpGetStatus(&status);
                library.m_lpApplyPSpatialCoh(image, &nx, &ny, &images.pixelX, &images.pixelY, &source,
                                             &images.profile, &ok);
            }
            if (!ok)
                ++failed;
        }
    }
    // A stack is shown convolved whole or not at all: after a failure the raw images stand.
    if (failed > 0)
        std::memcpy(images.shown, images.raw, count * imageSize * sizeof(float));
    return failed;
}
