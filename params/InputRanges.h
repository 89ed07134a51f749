// The values every number field takes: what a calculation can use. One table, named by the fields'
// labels in the dialogs that set them, shared by those dialogs, the quick parameter row and the
// calculation start, which checks every value a run uses against it whatever its source.
#pragma once

#include "platform/NumberRange.h"

#include <string>

// A number field as the user sees it: its label in the dialog that sets it, and its values.
struct FieldRange {
    const char* label;
    NumberRange range;
    operator const NumberRange&() const { return range; }
};

namespace InputRange {

// Beam and detector angles stay below a right angle (pi/2 = 1570.8 mrad).
inline constexpr double kMaxAngle = 1500.0;  // mrad
// Scan positions and 4D-STEM crop edges, pixels.
inline constexpr double kMaxPixels = 8192.0;

inline constexpr NumberRange Angle{0.0, kMaxAngle};
inline constexpr NumberRange SignedAngle{-kMaxAngle, kMaxAngle};
inline constexpr NumberRange FullTurn{-360.0, 360.0};  // deg

// ---- "Basic Illumination Parameters" ----
// The wavelength formula and the engine take any positive high tension; below 1 kV the wavelength
// outgrows every grid the program samples, above 10 MV no microscope exists.
inline constexpr FieldRange HighTension{"Accelerating voltage Uacc [kV]", {1.0, 10000.0}};
inline constexpr FieldRange SourceSize{"HWHM [nm]", {0.0, 100.0}};
// The drop-down list "Effective source profile": 0 ideal point, 1 Gaussian, 2 Lorentz, 3 disk.
inline constexpr FieldRange SourceProfile{"Effective source profile", {0.0, 3.0, false, true}};
// A probe needs an aperture to pass any beam.
inline constexpr FieldRange Aperture{"Aperture radius alpha [mrad]", {0.0, kMaxAngle, true}};
// The edge is a fraction of the radius: a negative one cuts the aperture short, one above 1 blurs it
// beyond its own size.
inline constexpr FieldRange ApertureEdge{"Edge", {0.0, 1.0}};
inline constexpr FieldRange ApertureShiftX{"Aperture center [mrad] (X)", SignedAngle};
inline constexpr FieldRange ApertureShiftY{"Aperture center [mrad] (Y)", SignedAngle};
inline constexpr FieldRange Asymmetry{"Aperture asymmetry", {-0.999, 0.999}};
inline constexpr FieldRange AsymmetryDirection{"Aperture asymmetry [deg]", FullTurn};
inline constexpr FieldRange BeamTiltX{"Illumination tilt [mrad] (X)", SignedAngle};
inline constexpr FieldRange BeamTiltY{"Illumination tilt [mrad] (Y)", SignedAngle};
inline constexpr FieldRange FocusSpread{"Focus spread Delta  (1/e half width) [nm]", {0.0, 1000.0}};
// 0 and 1 sample mean no focal averaging.
inline constexpr FieldRange KernelSamples{"Kernel samples", {0.0, 21.0, false, true}};
// In focus spreads; a kernel of no width has nothing to average, beyond 10 spreads the Gaussian
// weights are below exp(-100).
inline constexpr FieldRange KernelWidth{"Rel. kernel width [1/defocus spread]", {0.0, 10.0, true}};

// ---- "Microscope Parameters" ----
// The step of the spin buttons and the keyboard drive, nm.
inline constexpr FieldRange AberrationStep{"Step size [nm]", {0.0, 1.0e6}};

// ---- "Detector Setup" ----
inline constexpr FieldRange DetectorInner{"Angular range", Angle};
// Above the inner angle: an empty ring collects nothing (OuterAngle below).
inline constexpr FieldRange DetectorOuter{"Angular range (to)", Angle};
// The engine wraps a segment round the circle; a start of -12.5 deg is a segment across 0.
inline constexpr FieldRange AzimuthStart{"Azimuth range", FullTurn};
inline constexpr FieldRange AzimuthEnd{"Azimuth range (to)", FullTurn};
inline constexpr FieldRange DetectorCentreX{"Center (x)", SignedAngle};
inline constexpr FieldRange DetectorCentreY{"Center (y)", SignedAngle};

// ---- "Calculation Setup": "General Multislice" ----
inline constexpr FieldRange SampleTiltX{"Sample Mistilt (X)", {-80.0, 80.0}};
inline constexpr FieldRange SampleTiltY{"Sample Mistilt (Y)", {-80.0, 80.0}};
inline constexpr FieldRange Repeats{"Repeats per scan position", {1.0, 1000000.0, false, true}};
inline constexpr FieldRange ReadoutPeriod{"Sample Thickness Steps", {0.0, 2147483647.0, false, true}};
inline constexpr FieldRange PlasmonLevel{"max. level", {0.0, 20.0, false, true}};
// A path of 0 would excite without end; the Monte-Carlo takes a positive one.
inline constexpr FieldRange PlasmonPath{"mean free path", {0.0, 1.0e6, true}};
inline constexpr FieldRange PlasmonAngleE{"characteristic angle", {0.0, kMaxAngle, true}};
// At least the characteristic angle (CriticalAngle below): below it nothing is excited.
inline constexpr FieldRange PlasmonAngleC{"critical angle", {0.0, kMaxAngle, true}};

// ---- "Precession Diffraction" ----
inline constexpr FieldRange PrecessionMin{"Precession tilt range", Angle};
// At least the minimum (RangeFrom below): a ring ending below its start holds no tilt.
inline constexpr FieldRange PrecessionMax{"Precession tilt range (to)", Angle};

// ---- "Scanning" ----
inline constexpr FieldRange ScanOffsetX{"Offset [nm] (Horizontal)", {-10000.0, 10000.0}};
inline constexpr FieldRange ScanOffsetY{"Offset [nm] (Vertical)", {-10000.0, 10000.0}};
// A frame of no size scans one point over and over.
inline constexpr FieldRange ScanSizeX{"Size [nm] (Horizontal)", {0.0, 10000.0, true}};
inline constexpr FieldRange ScanSizeY{"Size [nm] (Vertical)", {0.0, 10000.0, true}};
inline constexpr FieldRange ScanColumns{"Sampling [pixels] (Horizontal)", {1.0, kMaxPixels, false, true}};
inline constexpr FieldRange ScanRows{"Sampling [pixels] (Vertical)", {1.0, kMaxPixels, false, true}};
inline constexpr FieldRange ScanRotation{"Rotation of scan row to [100]", FullTurn};
// The "Set" prompt of the scan sampling, nm per pixel.
inline constexpr FieldRange ScanSampling{"Sampling [nm/pix]", {0.0, 10000.0, true}};

// ---- "4D-STEM" ----
// A pattern of no pixels cannot be written.
inline constexpr FieldRange CropX{"Crop Diffraction Patterns (X)", {1.0, kMaxPixels, false, true}};
inline constexpr FieldRange CropY{"Crop Diffraction Patterns (Y)", {1.0, kMaxPixels, false, true}};

// ---- "Preferences" ----
// "Processes on CPU:" of the group "Multislice Calculations"; see CpuProcesses below.
inline constexpr FieldRange MultisliceProcesses{"Processes on CPU", {0.0, 2147483647.0, false, true}};

// ---- "Display Options" of the viewers ----
// Any finite number for the manual range; a modulo above 0 (0 would leave every wrapped value undefined).
inline constexpr FieldRange DisplayModulo{"Wrap data modulo", {0.0, FLT_MAX, true}};
inline constexpr FieldRange DisplayRangeMin{"Manual range", {}};
inline constexpr FieldRange DisplayRangeMax{"Manual range (to)", {}};


// ---- "Sample Parameters": pages "Slice Creation" and "Slice Data Setup" ----
// The grid of a slice: the library's smallest useful sampling, and the largest wave of a run.
inline constexpr FieldRange GridX{"Horizontally (X)", {32.0, kMaxPixels, false, true}};
inline constexpr FieldRange GridY{"Vertically (Y)", {32.0, kMaxPixels, false, true}};
// Equidistant slices along z; 100000 slices of 0.02 nm make a 2 um cell.
inline constexpr FieldRange SliceCount{"Slices along (Z)", {1.0, 100000.0, false, true}};
// Frozen-lattice variants per slice: without one there is no grating to compute.
inline constexpr FieldRange Variants{"Atomic configurations", {1.0, 1000.0, false, true}};
// The absorptive potential relative to the elastic one: a negative one amplifies the beam, one above
// the elastic potential absorbs it within a slice.
inline constexpr FieldRange Absorption{"Fix absorption parameter", {0.0, 1.0}};
// The switches of slice creation are off (0) or on (1).
inline constexpr NumberRange Switch{0.0, 1.0, false, true};
inline constexpr FieldRange ReversedSlicing{"Slice reversed (z/c=1 first slice)", Switch};
inline constexpr FieldRange FrozenLattice{"Atomic configurations (switch)", Switch};
inline constexpr FieldRange DebyeWaller{"Apply Debye-Waller factors", Switch};
inline constexpr FieldRange AbsorptionPotentials{"Generate absorption potentials", Switch};
inline constexpr FieldRange FixAbsorption{"Fix absorption parameter (switch)", Switch};
// The drop-down list "Automatic", "Equidistant" beside the slice count.
inline constexpr FieldRange SlicingScheme{"Slices along (Z) (scheme)", {0.0, 1.0, false, true}};
inline constexpr FieldRange RepeatX{"Periodic repetition for larger wave function (X)", {1.0, 100.0, false, true}};
inline constexpr FieldRange RepeatY{"Periodic repetition for larger wave function (Y)", {1.0, 100.0, false, true}};
// The "Set ..." prompt of the slice stack (nm): 100 um is far thicker than any sample electrons pass,
// and with slices of 0.2 nm beyond the stack's 100000 entries.
inline constexpr FieldRange SampleThickness{"Maximum Sample Thickness", {0.0, 100000.0, true}};
// "Processes on CPU:" of the group "Slice Transmission Function Calculations"; see SliceProcesses below.
inline constexpr FieldRange SliceProcessesEntry{"Processes on CPU (Slice Transmission Function Calculations)",
                                                {0.0, 2147483647.0, false, true}};

// ---- "Structure Modification" and its prompts ----
// Lattice directions [uvw] of the input cell; the zero vector is none (DirectionPrompt).
inline constexpr NumberRange Direction{-1000.0, 1000.0};
inline constexpr FieldRange ProjectionU{"Projection Axis (Z) [uvw] (u)", Direction};
inline constexpr FieldRange ProjectionV{"Projection Axis (Z) [uvw] (v)", Direction};
inline constexpr FieldRange ProjectionW{"Projection Axis (Z) [uvw] (w)", Direction};
inline constexpr FieldRange UpU{"Projection Orientation (Y) [uvw] (u)", Direction};
inline constexpr FieldRange UpV{"Projection Orientation (Y) [uvw] (v)", Direction};
inline constexpr FieldRange UpW{"Projection Orientation (Y) [uvw] (w)", Direction};
// The output cell: a micrometre holds more atoms than any slice grid resolves.
inline constexpr NumberRange CellLength{0.0, 1000.0, true};
inline constexpr FieldRange CellA{"Projected Cell Size [nm] (a)", CellLength};
inline constexpr FieldRange CellB{"Projected Cell Size [nm] (b)", CellLength};
inline constexpr FieldRange CellC{"Projected Cell Size [nm] (c)", CellLength};
// The factors of "Multiply": above 0, and with the product a cell size again (CellFactor below).
inline constexpr NumberRange Factor{0.0, FLT_MAX, true};
inline constexpr FieldRange FactorA{"Multiply (a)", Factor};
inline constexpr FieldRange FactorB{"Multiply (b)", Factor};
inline constexpr FieldRange FactorC{"Multiply (c)", Factor};
// In units of the input cell's axes; the library wraps every atom back into the cell.
inline constexpr NumberRange CellShift{-1000.0, 1000.0};
inline constexpr FieldRange ShiftU{"Shift All Atoms [u'v'w'] (u')", CellShift};
inline constexpr FieldRange ShiftV{"Shift All Atoms [u'v'w'] (v')", CellShift};
inline constexpr FieldRange ShiftW{"Shift All Atoms [u'v'w'] (w')", CellShift};
// Square angstroms: a negative Biso sharpens the potential without end, 100 smears an atom over
// more than a cell.
inline constexpr FieldRange Biso{"Thermal Vibration Parameters (Biso) [A\u00b2]", {0.0, 100.0}};

// ---- Slice files loaded on "Slice Data Setup": the values of a file's header ----
// The grid and variant count as slice creation makes them; a slice is a part of a cell, no thicker and
// no wider than a cell may be; its phase gratings were made for a high tension of the microscope's range.
inline constexpr FieldRange SliceFileGridX{"Grid size x [pixels]", GridX.range};
inline constexpr FieldRange SliceFileGridY{"Grid size y [pixels]", GridY.range};
inline constexpr FieldRange SliceFileVariants{"Variants (#Var)", Variants.range};
inline constexpr FieldRange SliceFileThickness{"Slice thickness [nm]", CellLength};
inline constexpr FieldRange SliceFileSizeX{"Slice size x [nm]", CellLength};
inline constexpr FieldRange SliceFileSizeY{"Slice size y [nm]", CellLength};
inline constexpr FieldRange SliceFileHighTension{"High tension [kV]", HighTension.range};

}  // namespace InputRange

// The entry with its range starting at `minimum` (above it with `above`): a field bounded by another.
FieldRange RangeFrom(const FieldRange& field, double minimum, bool above = false);
// An outer detector angle above the inner one.
FieldRange OuterAngle(float inner);
// A critical plasmon angle of at least the characteristic one.
FieldRange CriticalAngle(float characteristic);
// Multislice CPU processes: 0 only when a GPU takes the jobs, at most the machine's processors.
FieldRange CpuProcesses(int maxProcesses, bool gpu);
// Slice creation processes: at most the machine's processors (0 computes on one).
FieldRange SliceProcesses(int maxProcesses);
// A factor of "Multiply" that keeps the cell length within its range.
FieldRange CellFactor(const FieldRange& factor, float length);

// Aberration coefficients [nm] by the power m of the angle in their phase (1 image shift, 2 defocus,
// 4 spherical aberration Cs): at most 10^(m+3) nm, i.e. 10 um image shift, 100 um defocus, 1 mm coma,
// 10 mm Cs and 1 m C5. Generous for any lens, and far from where the phase leaves the float range.
NumberRange AberrationRange(int order);

// Where the values of a record came from, named when the calculation start refuses one of them:
// "Edge is -12.5 (read from Setup.prm)".
namespace ValueSource {
inline constexpr const char* kDefaults = "set by default";
inline constexpr const char* kSetupFile = "read from Setup.prm";
std::string ParameterFile(const std::string& path);     // read from the parameter file [path]
std::string DetectorListFile(const std::string& path);  // read from the detector list file [path]
std::string Preset(const std::string& name);            // taken from the microscope preset "name"
std::string AberrationTable(const std::string& path);   // read from the dropped aberration table [path]
std::string Dialog(const std::string& caption);         // typed in the dialog "caption"
std::string File(const std::string& path);              // read from [path]: a line of a file a value names
}  // namespace ValueSource
