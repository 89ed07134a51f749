// Partial spatial coherence: convolution of a scan image with the normalised profile of the electron source.
#pragma once

namespace dovrin {

enum SourceProfileKind { kSourcePoint = 0, kSourceGaussian = 1, kSourceLorentz = 2, kSourceDisk = 3 };

// Kernel of an nx x ny image with pixel sizes px, py [nm], centred on pixel (0, 0) and wrapped periodically, sum 1:
// Gaussian exp(-ln 2 r^2 / s^2) to r = 3 s; Lorentz (r^2 + 1.7024145 s^2)^(-3/2) to r = 10 s (both with half width
// at half maximum s); disk of radius s with a tanh edge of width 0.05 s, to r = 1.5 s. A point source, or a
// profile with nothing on the grid, is the delta at pixel (0, 0).
void SourceKernel(int kind, double size, int nx, int ny, double px, double py, float* kernel);

// Convolves the image in place, periodically; the sum of the image is kept. Kind 0 or a size of 0 leaves the
// image as it is. Returns false for invalid arguments.
bool ConvolveSourceProfile(float* image, int nx, int ny, double px, double py, double size, int kind);

} // namespace dovrin
