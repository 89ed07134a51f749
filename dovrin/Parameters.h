// The values the program hands over before a calculation.
#pragma once

namespace dovrin {

struct Parameters {
    float wavelength = 0.0f; // nm
    float aperture = 0.0f; // mrad
    float samplingX = 0.0f, samplingY = 0.0f; // nm/pixel
    float tiltX = 0.0f, tiltY = 0.0f; // object tilt, degrees
    int slices = 0;
    int stackSize = 0;
    int nx = 0, ny = 0; // wave size in pixels
    int detectorFlag1 = 0, detectorFlag2 = 0;
    float detectorInner = 0.0f, detectorOuter = 0.0f; // mrad
    int propagationFlags = 0;
    float absorption = 0.0f; // absorption factor of the phase gratings
};

} // namespace dovrin
