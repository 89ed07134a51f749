// Physics constants and the relativistic electron wavelength of the engine, in one place. The
// parameter records keep their own wavelength formula with the constants of the stored files.
#pragma once

#include <cmath>

namespace electron {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Radians per degree.
constexpr double kDegree = kPi / 180.0;
constexpr float kPiF = static_cast<float>(kPi);
constexpr float kTwoPiF = static_cast<float>(kTwoPi);
constexpr float kDegreeF = static_cast<float>(kDegree);

// h c [keV nm] and twice the electron rest energy 2 m0 c^2 [keV].
constexpr double kHcKeVNm = 1.2398419843320025;
constexpr double kTwoRestEnergyKeV = 1021.9978999923284;

// Relativistic wavelength [nm] of electrons accelerated through kV kilovolts:
// lambda = h c / sqrt(E (E + 2 m0 c^2)).
inline double Wavelength(double kV)
{
    return kHcKeVNm / std::sqrt((kV + kTwoRestEnergyKeV) * kV);
}

// Spatial frequency [1/nm] of a direction theta [mrad] off the beam axis, sin(theta) = lambda k.
// Apertures and detectors both take their angles this way, so that a detector of an aperture's
// angle holds the whole disc.
inline double AngleFrequency(double mrad, double lambda)
{
    return std::sin(mrad * 0.001) / lambda;
}

// A centre shift (x, y) [mrad] as a frequency: its length by AngleFrequency, its direction kept.
inline void ShiftFrequency(double xMrad, double yMrad, double lambda, double& kx, double& ky)
{
    const double k = AngleFrequency(std::sqrt(xMrad * xMrad + yMrad * yMrad), lambda);
    const double phi = k > 0.0 ? std::atan2(yMrad, xMrad) : 0.0;
    kx = k * std::cos(phi);
    ky = k * std::sin(phi);
}

} // namespace electron
