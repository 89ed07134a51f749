// The parameter file of the Tessel command-line tool.
#include "params/TesselFile.h"

#include "params/MainParams.h"
#include "params/SliceSeries.h"

#include "platform/File.h"
#include "platform/Format.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kSeriesWarning = "Warning: The slice file sequence is not properly setup.\n"
                                       "\tRepeat the saving of Tessel parameters after saving a slice file sequence,\n"
                                       "\tor edit the Tessel parameter file manually.";
constexpr const char* kTiltComment =
    "Object tilt %c [deg]. Approximative approach. Do not use for tilts larger than 5 degrees!";

// The tool expects the wavelength as this formula gives it, with the product in single precision.
float TesselWavelength(float kV)
{
    // The single-precision product is widened only for the root, and the quotient is narrowed at
    // the end. For 200 kV, 1222 * 200 = 244400, the root is about 494.37 and the wavelength about
    // 0.002508 nm. The high tension must be positive, as zero would make the divisor zero.
    const float product = (kV + 1022.0f) * kV;
    return static_cast<float>(1.239842447 / std::sqrt(static_cast<double>(product)));
}

// Name of the slice series for the Tessel file; found tells whether all its files exist.
std::string TesselSeriesName(const CMainParams& set, bool& found)
{
    const CMultiSliceParams& ms = set.m_MSParams;
    found = false;
    // Without slices there is nothing to look up on disk, so found stays false and the caller
    // warns although a name is returned.
    if (ms.m_Slices.empty())
        return "slc";
    // A folder and name set in the record come first. They are joined as they stand, with no
    // separator added here.
    std::string name = ms.m_strSliceFolder + ms.m_strSliceName;
    if (name.empty()) {
        // A slice loaded from a series carries the series name before its number.
        const std::string first = ms.m_Slices.front().m_szFileName;
        // The last underscore counts, so a name with underscores of its own survives:
        // "au_110_003.sli" gives "au_110". An underscore at position 0 would leave an empty name
        // and is passed over.
        const size_t underscore = first.rfind('_');
        if (underscore != std::string::npos && underscore > 0)
            name = first.substr(0, underscore);
    }
    // Reached when the record names no series and the first slice's file name has no usable
    // underscore. The fallback still goes through the disk check below.
    if (name.empty())
        name = "slc";
    found = true;
    // File numbers start at 1 and run to the slice count. Since found is part of the loop
    // condition, the first missing file ends the search with false.
    for (size_t k = 1; found && k <= ms.m_Slices.size(); ++k)
        found = CFile::Exists(SliceSeriesFileName(name, k));
    return name;
}

} // namespace

// Settles the series name first, then writes the microscope lines, the multislice lines and the
// slice stack in a fixed order. A missing series does not stop the writing or change the result:
// it only leads to the warning at the end.
int WriteTesselParameterFile(CMainParams& set, CStdioFile* file)
{
    if (!file) {
        set.Log("ERROR: Internal interface error while writing tessel parameters to file.");
        return 0;
    }
    bool found = false;
    const std::string series = TesselSeriesName(set, found);
    const CSTEMParams& stem = set.m_STEM;
    const CMultiSliceParams& ms = set.m_MSParams;

    // Every line is attempted even after a failure; the result tells whether all arrived.
    int ok = set.m_STEM.WriteName(file);
    // The &= evaluates its right side even when ok is already 0, which && would not do. It
    // combines bits, so ok stays 1 only if each writer reports success as 1.
    ok &= set.m_STEM.WriteApertureLine(file, stem.m_fAperture, stem.m_fApertureAsymmetry, stem.m_fApertureAsymmetryDir,
                                       stem.m_fApertureSmoothness,
                                       "Probe forming aperture: radius [mrad], aniso., aniso-dir, smoothness");
    ok &= set.WriteFloat(file, stem.m_fDetInner, "Inner radius of the annular detector [mrad]");
    ok &= set.WriteFloat(file, stem.m_fDetOuter, "Outer radius of the annular detector [mrad]");
    // Switch and file name share one value, the name in single quotes, as in 1, 'det.txt'.
    ok &= set.WriteString(file, "1, '" + stem.m_strDetectorFile + "'",
                          "Detector definition file, switch and file name");
    // The file takes a wavelength, while the record holds the high tension, so it is converted on
    // the way out.
    ok &= set.WriteFloat(file, TesselWavelength(stem.m_fHighTension), "Electron wavelength [nm]");
    ok &= set.WriteFloat(file, stem.m_fSourceRadius, "De-magnified source radius (1/e half width) [nm]");
    ok &= set.WriteFloat(file, stem.m_fFocusSpread, "Focus spread [nm]");
    ok &= set.WriteFloat(file, stem.m_fKernelWidth, "Focus-spread kernel half-width w.r.t. the focus spread");
    ok &= set.WriteInt(file, stem.m_nKernelSize, "Focus-spread kernel size");
    // The count must match the lines that follow, and only kMaxAberrations pairs exist.
    const int aberrations = std::clamp(stem.m_nAberrations, 0, kMaxAberrations);
    // The limited count is written, not the stored one: -3 goes out as 0 with no lines after it,
    // and a count above kMaxAberrations goes out as kMaxAberrations, which also keeps the loop
    // inside the array.
    ok &= set.WriteInt(file, aberrations, "Number of aberration definitions following");
    for (int i = 0; i < aberrations; ++i)
        ok &= set.m_STEM.WriteAberrationLine(file, i, stem.m_afAberrations[i][0], stem.m_afAberrations[i][1],
                                             "Aberration definition: (index) (aberration.x [nm]) (aberration.y [nm])");

    ok &= set.m_MSParams.WriteName(file);
    ok &= set.WriteFloat(file, ms.m_fTiltX, Format(kTiltComment, 'X'));
    ok &= set.WriteFloat(file, ms.m_fTiltY, Format(kTiltComment, 'Y'));
    ok &= set.WriteFloat(file, ms.m_fScanOffsetX,
                         "Horizontal scan frame offset [nm]. X coordinate of the lower left scan frame corner.");
    ok &= set.WriteFloat(file, ms.m_fScanOffsetY,
                         "Vertical scan frame offset [nm]. Y coordinate of the lower left scan frame corner.");
    ok &= set.WriteFloat(file, ms.m_fScanSizeX, "Horizontal scan frame size [nm]");
    ok &= set.WriteFloat(file, ms.m_fScanSizeY, "Vertical scan frame size [nm]");
    ok &= set.WriteFloat(file, ms.m_fScanRotation, "Scan frame rotation [deg] w.r.t. the slice data.");
    ok &= set.WriteInt(file, ms.m_nScanColumns,
                       "Number of scan columns = number of pixels on horizontal scan image axis.");
    ok &= set.WriteInt(file, ms.m_nScanRows, "Number of scan rows = number of pixels on vertical scan image axis.");
    ok &= set.WriteInt(file, ms.m_bFocusSpread,
                       "Switch for partial temporal coherence calculation. Drastic increase of calculation time if "
                       "activated!");
    // The profile number itself goes out as the switch; it is not reduced to 0 or 1.
    ok &= set.WriteInt(file, stem.m_nSourceProfile,
                       "Switch for partial spatial coherence calculation. Is only applied in combination with an input "
                       "image file.");
    ok &= set.WriteInt(file, ms.m_nRepeatX, "Supercell repeat factor in horizontal direction, x");
    ok &= set.WriteInt(file, ms.m_nRepeatY, "Supercell repeat factor in vertical direction, y");
    ok &= set.WriteInt(file, ms.m_nRepeatZ, "Supercell repeat factor in Z-direction, obsolete");
    // Only the base name is written, in single quotes, without the number and extension that the
    // line's comment describes.
    ok &= set.WriteString(file, "'" + series + "'",
                          "Slice file series name [SFN]. Expected file names are [SFN]+\"_###.sli\" where ### is a "
                          "three digit number.");
    // The size is formatted as text with %zu, so it does not have to pass through an int.
    ok &= set.WriteString(file, Format("%zu", ms.m_Slices.size()), "Number of slice files to load.");
    ok &= set.WriteInt(file, ms.m_nVariants, "Number of frozen lattice variants per slice.");
    ok &= set.WriteInt(file, ms.m_nRepeatsPerPixel,
                       "Minimum number of frozen lattice variations averaged per scan pixel in STEM mode.");
    ok &= set.WriteInt(file, ms.m_nReadoutPeriod, "Detector readout period in slices.");
    // This counts the slices of the stack, not the files: two slice files stacked as 0, 1, 0, 1
    // give 2 files above, 4 here and four ID lines below. Count and loop use the same container
    // and so agree.
    ok &= set.WriteString(file, Format("%zu", ms.m_SliceStack.size()), "Number of slices in the object.");
    for (unsigned index : ms.m_SliceStack)
        ok &= set.WriteUInt(file, index, "Slice ID");
    ok &= set.WriteString(file, "", {});
    ok &= set.WriteString(file, "End of parameter file.", {});

    // One message covers any number of failed lines.
    if (!ok)
        set.Log("ERROR: Failed to write tessel parameters to file.");
    if (!found) {
        set.Log(kSeriesWarning);
        // The log gets the warning in either case; the box is shown only if the set has a handler
        // for it.
        if (set.m_ShowWarning)
            set.m_ShowWarning(kSeriesWarning);
    }
    return ok;
}
