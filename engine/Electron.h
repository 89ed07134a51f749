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

} // namespace electron
