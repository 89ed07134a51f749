// The values the set-up dialogs and the quick parameter row take: what a calculation can use. One
// table, so that a value refused in one place is refused everywhere it can be typed.
#pragma once

#include "platform/ui/DataExchange.h"

namespace InputRange {

// Beam and detector angles stay below a right angle (pi/2 = 1570.8 mrad).
inline constexpr float kMaxAngle = 1500.0f;  // mrad

// The wavelength formula and the engine take any positive high tension; below 1 kV the wavelength
// outgrows every grid the program samples, above 10 MV no microscope exists.
inline constexpr NumberRange HighTension{1.0f, 10000.0f};  // kV
// A probe needs an aperture to pass any beam.
inline constexpr NumberRange Aperture{0.0f, kMaxAngle, true};          // mrad
inline constexpr NumberRange BeamAngle{-kMaxAngle, kMaxAngle};         // tilt and de-centre, mrad
inline constexpr NumberRange Angle{0.0f, kMaxAngle};                   // detector and precession angles, mrad
inline constexpr NumberRange SourceSize{0.0f, 100.0f};                 // HWHM, nm
inline constexpr NumberRange FocusSpread{0.0f, 1000.0f};               // 1/e half width, nm
inline constexpr NumberRange SampleTilt{-80.0f, 80.0f};                // mistilt, deg
inline constexpr NumberRange ScanOffset{-10000.0f, 10000.0f};          // nm
// A frame of height 0 with one row is a line scan.
inline constexpr NumberRange ScanSize{0.0f, 10000.0f};                 // nm
inline constexpr NumberRange FullTurn{-360.0f, 360.0f};                // deg
inline constexpr NumberRange AnyNumber{};                              // every finite float

}  // namespace InputRange
