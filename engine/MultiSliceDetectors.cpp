// Detectors of the engine object: detection planes, readout buffers on both paths, annular-segment
// detector functions with radial sensitivity profiles, and the registration of detector data.
#include "engine/Electron.h"
#include "engine/GridMath.h"
#include "engine/MultiSlice.h"
#include "engine/gpu/DeviceLayer.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

using gridmath::SatMul;
using gridmath::Points;

using electron::kTwoPi;

// A tab does not separate: a first line with the count and reference split by a tab is one token
// and ends in code 2.
bool IsSeparator(char c)
{
    return c == ' ' || c == '\'';
}

} // namespace

// Counts the planes and, if table is given, writes the plane number of each of the nobj + 1
// positions, -1 where there is none. Period 2 with 5 slices puts planes 0, 1, 2 at positions 0, 2,
// 4 and plane 3 at position 5, so 4 is returned.
int QMultiSlice::GetDetectionPlanes(int period, int nobj, int* table)
{
    if (table != nullptr && nobj > 0)
        std::fill(table, table + (size_t)nobj + 1, -1);
    // Without a period the single plane is the exit, at position nobj.
    if (period <= 0 || nobj <= 0) {
        if (table != nullptr && nobj >= 0)
            table[nobj] = 0;
        return 1;
    }
    int n = 0;
    // 64-bit steps: the last step may pass INT_MAX.
    for (int64_t j = 0; j <= nobj; j += period) {
        if (table != nullptr)
            table[j] = n;
        ++n;
    }
    // The exit gets a plane of its own when the period misses it; with 6 slices and period 2 the
    // loop has already reached it.
    if (nobj % period != 0) {
        if (table != nullptr)
            table[nobj] = n;
        ++n;
    }
    return n;
}

// Releases the old set-up, checks that object slices exist, builds the plane table and then
// allocates the buffers each path needs. Codes below 100 concern the plane table, the detector
// list or the host path, those above 100 the device path. The first failure returns at once,
// before the detector status bits are set.
int QMultiSlice::DetectorSetup(int code, int period, int ndet, int flags, int cpuSlots)
{
    // Everything sized by an earlier set-up goes first, also on a path not requested now: its
    // sizes would no longer match the counts below.
    ReleaseDetectors();
    // This value stays if the checks below return early; the requested flags replace it
    // afterwards.
    m_nDetFlags = DetIntegrated;

    int result = 0;
    // Both paths are checked before returning, so both messages can appear; if both fail, 101 is
    // the result.
    if ((code & CodeCPU) && !(m_nStatusCPU & StatusObjectSlices)) {
        fprintf(stderr, "Error: (DetectorSetup): no previous object slice setup for CPU code.\n");
        result = 1;
    }
    if ((code & CodeGPU) && !(m_nStatusGPU & StatusObjectSlices)) {
        fprintf(stderr, "Error: (DetectorSetup): no previous object slice setup for GPU code.\n");
        result = 101;
    }
    if (result != 0)
        return result;

    const char* op = "DetectorSetup";
    m_nDetFlags = flags;
    const int nobj = std::max(m_Plan.nobj, 0);
    // One entry more than there are slices: position 0 lies before the first slice and position
    // nobj behind the last.
    if (AllocMem_h(m_Plan.planeOf, ((uint64_t)nobj + 1) * sizeof(int), op, "slice -> detector hash", false))
        return 2;
    m_Plan.period = std::max(period, 0);
    m_Plan.nplanes = GetDetectionPlanes(m_Plan.period, nobj, m_Plan.planeOf);

    if (ndet > 0) {
        m_nDet = ndet;
        if (AllocMem_h(m_pDetMaskLength, (uint64_t)ndet * sizeof(int), op, "detector mask lengths", true))
            return 7;
    }
    const uint64_t det = (uint64_t)m_nDet;
    const uint64_t planes = (uint64_t)m_Plan.nplanes;
    const uint64_t nxy = Points(m_nX, m_nY);

    // One row for each optional buffer: the flag that requests it, the member pointer to fill, its
    // size, its name for messages and the code returned if it cannot be allocated.
    struct Buffer {
        int flag;
        void** slot;
        uint64_t bytes;
        const char* name;
        int failure;
    };

    if ((code & CodeCPU) && flags > 0) {
        const int slots = std::max(cpuSlots, 1);
        // The read-outs compare their slot with this number, so a slot beyond it is not written.
        m_nMaxCPUSlots = slots;
        const uint64_t S = (uint64_t)slots;
        if (m_nDet > 0 && (flags & DetIntegrated)) {
            // These two arrays hold addresses alone; SetDetectorData fills them with the caller's
            // functions and masks.
            if (AllocMem_h(m_pDetFunc, det * sizeof(float*), op, "detector function addresses", true))
                return 3;
            if (AllocMem_h(m_pDetMask, det * sizeof(int*), op, "detector mask addresses", true))
                return 8;
            // Each slot has its own set of channels, so slots can accumulate separately: 2
            // detectors, 3 planes and 4 slots make 24 floats. GetReadout_h relies on the same
            // layout.
            if (AllocMem_h(m_h_det_int, SatMul(SatMul(det, planes), SatMul(S, sizeof(float))), op, "integrated detector channels",
                           true))
                return 4;
        }
        const uint64_t fplanes = SatMul(SatMul(nxy, planes), SatMul(S, sizeof(float)));
        const uint64_t cplanes = SatMul(SatMul(nxy, planes), SatMul(S, sizeof(fcmplx)));
        const Buffer plain[] = {
            {DetImage, reinterpret_cast<void**>(&m_h_det_img), fplanes, "image planes", 5},
            {DetDiffraction, reinterpret_cast<void**>(&m_h_det_dif), fplanes, "diffraction planes", 6},
            {DetWaveReal, reinterpret_cast<void**>(&m_h_det_wfr), cplanes, "real-space wavefunction", 7},
            {DetWaveFourier, reinterpret_cast<void**>(&m_h_det_wff), cplanes, "Fourier-space wavefunction", 9},
        };
        for (const Buffer& b : plain)
            if ((flags & b.flag) && AllocMem_h(b.slot, b.bytes, op, b.name, true))
                return b.failure;
        // The weights exist for each slot whether or not an averaged plane was requested.
        if (AllocMem_h(m_h_weight_img_avg, S * sizeof(float), op, "image averaging weights", true))
            return 10;
        if (AllocMem_h(m_h_weight_wav_avg, S * sizeof(float), op, "wave function averaging weights", true))
            return 10;
        const Buffer averaged[] = {
            {DetImageAvg, reinterpret_cast<void**>(&m_h_det_img_avg), fplanes, "averaged image planes", 11},
            {DetDiffractionAvg, reinterpret_cast<void**>(&m_h_det_dif_avg), fplanes, "averaged diffraction planes", 12},
            {DetWaveRealAvg, reinterpret_cast<void**>(&m_h_det_wfr_avg), cplanes, "averaged real-space wavefunction",
             13},
            {DetWaveFourierAvg, reinterpret_cast<void**>(&m_h_det_wff_avg), cplanes,
             "averaged Fourier-space wavefunction", 14},
        };
        for (const Buffer& b : averaged)
            if ((flags & b.flag) && AllocMem_h(b.slot, b.bytes, op, b.name, true))
                return b.failure;
    }

    if ((code & CodeGPU) && flags > 0) {
        // On the device each detector owns a full row of nxy values in both arrays, the mask row
        // included, as a pixel list can be as long as the grid.
        if (SatMul(nxy, det) > 0 && (flags & DetIntegrated)) {
            if (AllocMem_d(m_d_detfunc, SatMul(nxy, det * sizeof(float)), op, "detector functions", true))
                return 103;
            if (AllocMem_d(m_d_detmask, SatMul(nxy, det * sizeof(int)), op, "detector masks", true))
                return 108;
            if (AllocMem_h(m_h_det_int_gpu, SatMul(det, planes) * sizeof(float), op,
                           "integrated detector channels, GPU", true))
                return 104;
        }
        // No slot factor here: the device path keeps one set of planes.
        const uint64_t fplanes = SatMul(SatMul(nxy, planes), sizeof(float));
        const uint64_t cplanes = SatMul(SatMul(nxy, planes), sizeof(DevComplex));
        const Buffer device[] = {
            {DetImage, reinterpret_cast<void**>(&m_d_det_img), fplanes, "image planes", 105},
            {DetDiffraction, reinterpret_cast<void**>(&m_d_det_dif), fplanes, "diffraction planes", 106},
            {DetWaveReal, reinterpret_cast<void**>(&m_d_det_wfr), cplanes, "real-space wavefunction", 107},
            {DetWaveFourier, reinterpret_cast<void**>(&m_d_det_wff), cplanes, "Fourier-space wavefunction", 109},
            {DetImageAvg, reinterpret_cast<void**>(&m_d_det_img_avg), fplanes, "averaged image planes", 111},
            {DetDiffractionAvg, reinterpret_cast<void**>(&m_d_det_dif_avg), fplanes, "averaged diffraction planes",
             112},
            {DetWaveRealAvg, reinterpret_cast<void**>(&m_d_det_wfr_avg), cplanes, "averaged real-space wavefunction",
             114},
            {DetWaveFourierAvg, reinterpret_cast<void**>(&m_d_det_wff_avg), cplanes,
             "averaged Fourier-space wavefunction", 115},
        };
        // The device path has one weight for images and one for waves; they restart at zero along
        // with the new averaged planes.
        m_fWeightImgAvg_d = 0.f;
        m_fWeightWavAvg_d = 0.f;
        for (const Buffer& b : device)
            if ((flags & b.flag) && AllocMem_d(b.slot, b.bytes, op, b.name, true) != 0)
                return b.failure;
    }

    // Set last, so that the bit stands for a complete set of buffers.
    if (code & CodeCPU)
        m_nStatusCPU |= StatusDetectors;
    if (code & CodeGPU)
        m_nStatusGPU |= StatusDetectors;
    return 0;
}

int QMultiSlice::ReadSensitivityProfile(const std::string& fileName, SensitivityTable& table, ProfileLine* where)
{
    table = SensitivityTable{};
    // Every failure after opening starts goes through here, so a partly filled table does not
    // reach the caller.
    const auto fail = [&](int code, int64_t line, const std::string& text) {
        table = SensitivityTable{};
        if (where != nullptr)
            *where = {line, text};
        return code;
    };
    // Only a regular file is read: a device would be read without end, a pipe would wait for a writer.
    CStdioFile file;
    if (!file.Open(fileName, CFile::modeRead | CFile::typeText | CFile::modeRegularOnly))
        return fail(CFile::IsOtherThanRegular(fileName) ? 8 : 1, 0, "");
    // A NUL would end the number reader's text early: "0.5<NUL>abc" is no number.
    const auto hasNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    int64_t n = 0;
    float r = 0.f;
    try {
        const int64_t fileBytes = (int64_t)file.GetLength();
        std::string first;
        // An empty file is treated like an empty first line and ends in code 2 below.
        if (!file.ReadString(first, kMaxProfileLine))
            first.clear();
        if (first.size() > kMaxProfileLine)
            return fail(9, 1, first);
        if (hasNul(first))
            return fail(7, 1, first);
        // Skips separators, returns the text up to the next one and leaves at behind it; at the
        // end of the line it returns an empty text.
        const auto token = [&first](size_t& at) {
            while (at < first.size() && IsSeparator(first[at]))
                ++at;
            size_t end = at;
            while (end < first.size() && !IsSeparator(first[end]))
                ++end;
            std::string text = first.substr(at, end - at);
            at = end;
            return text;
        };
        size_t at = 0;
        const std::string countText = token(at);
        // Nothing follows the count: "3" alone gives code 2, while "3 " passes here and gives code
        // 3 for its empty reference.
        if (at >= first.size())
            return fail(2, 1, first);
        switch (ReadIntegerText(countText, n, true)) {
        case NumberText::Number:
            break;
        case NumberText::OutOfRange:
            // Beyond 64 bits: more samples than any file holds, or none.
            n = countText[0] == '-' ? -1 : INT64_MAX;
            break;
        default:
            return fail(7, 1, first);
        }
        // No samples is no profile: a caller would otherwise read a count it was never given room for.
        if (n <= 0)
            return fail(6, 1, first);
        const std::string referenceText = token(at);
        if (referenceText.empty())
            return fail(3, 1, first);
        if (ReadFloatText(referenceText, r, true) != NumberText::Number)
            return fail(7, 1, first);
        // The count and the reference sample are the whole line: "3 1 junk" is no first line.
        if (first.find_first_not_of(" '\t", at) != std::string::npos)
            return fail(7, 1, first);
        // Every sample needs a line of its own: a larger count is no profile of this file. Checked before the
        // count becomes an int.
        if (n > fileBytes || n > (int64_t)INT_MAX - 10)
            return fail(5, 1, first);
        // Ten zero entries are kept behind the named count. If the file has fewer samples than it
        // names, the rest stay zero: 5 lines for a count of 8 leave entries 5 to 7 at 0.
        const int64_t room = n + 10;
        try {
            table.values.assign((size_t)room, 0.f);
        } catch (const std::bad_alloc&) {
            return fail(4, 0, "");
        }
        // One sample a line, nothing but blanks around it. An empty line is no sample: it may only be
        // followed by more of them, so that a line lost in the middle cannot shift the samples after it.
        std::string line;
        // The first line has been read already, so numbering for messages goes on from 1.
        int64_t number = 1, samples = 0, emptyLine = 0;
        while (file.ReadString(line, kMaxProfileLine)) {
            ++number;
            if (line.size() > kMaxProfileLine)
                return fail(9, number, line);
            float v = 0.f;
            switch (hasNul(line) ? NumberText::NotANumber : ReadFloatText(line, v, true)) {
            case NumberText::Empty:
                if (emptyLine == 0)
                    emptyLine = number;
                continue;
            case NumberText::Number:
                break;
            default:
                return fail(7, number, line);
            }
            if (emptyLine != 0)
                return fail(7, emptyLine, "");
            // Lines beyond the table's room are checked, not stored.
            if (samples < room)
                table.values[(size_t)samples] = v;
            ++samples;
        }
        if (samples == 0)
            return fail(6, 0, "");
        // This is the number of samples found in the file, which may be below or above the count.
        table.samples = samples;
    } catch (const CFileException&) {
        // A read error leaves no usable profile.
        return fail(1, 0, "");
    }
    table.file = fileName;
    table.count = (int)n;
    table.reference = r;
    return 0;
}

// Copies a profile into a buffer from AllocMem_h that passes to the caller. The buffer has the
// table's full size, ten entries more than count. On failure the outputs keep the 0 and null set
// here at the start.
int QMultiSlice::LoadSensitivityProfile(const std::string& fileName, int& count, float& reference, float*& values,
                                        ProfileLine* where)
{
    count = 0;
    reference = 0.f;
    values = nullptr;
    SensitivityTable table;
    const int code = ReadSensitivityProfile(fileName, table, where);
    if (code != 0)
        return code;
    float* copy = nullptr;
    if (AllocMem_h(copy, (uint64_t)table.values.size() * sizeof(float), "LoadSensitivityProfile",
                   "sensitivity profile", false)) {
        // The failure lies in memory and not in the file, so no line is reported.
        if (where != nullptr)
            *where = {};
        return 4;
    }
    std::copy(table.values.begin(), table.values.end(), copy);
    count = table.count;
    reference = table.reference;
    values = copy;
    return 0;
}

// Interpolates the profile linearly at radius k. The scale puts kref on sample number reference,
// counted from 1: with reference 5 and kref 0.5, k = 0.25 gives u = 2 and returns values[2].
// Without a profile or a positive kref the sensitivity is 1.
float QMultiSlice::GetSensitivityValue(float k, const float* values, int count, float reference, float kref)
{
    if (values == nullptr || count <= 0 || !(kref > 0.f))
        return 1.f;
    // A reference of 1 or less gives a zero scale, so finite radii read the first sample.
    const float rho = std::max(reference - 1.f, 0.f);
    float u = k * rho / kref;
    // The negated test also turns a NaN into 0, which could not be converted to an index.
    if (!(u > 0.f))
        u = 0.f;
    // Compared before the conversion: a huge radius must not overflow the integer.
    if ((double)u >= (double)count - 1.0)
        return values[count - 1];
    const int i = (int)u;
    const float f = u - (float)i;
    return (1.f - f) * values[i] + f * values[i + 1];
}

// Takes the profile from a file; one that cannot be read costs a warning, not the detector. The
// failed read leaves the table empty, so the overload below gets null and uses a sensitivity of 1.
int QMultiSlice::CalculateRingDetector(float innerMrad, float outerMrad, float azimuth0Deg, float azimuth1Deg,
                                       float shiftXMrad, float shiftYMrad, std::string profileFile, float* detector,
                                       int& maskLength, int* mask, int weighting)
{
    SensitivityTable table;
    if (!profileFile.empty() && ReadSensitivityProfile(profileFile, table) > 0) {
        fprintf(stdout, "(CQMultiSlice::CalculateRingDetector) Warning: Failed to read detector sensitivity profile.\n");
        fprintf(stdout, "  file name: %s\n", profileFile.c_str());
        fprintf(stdout, "  proceeding with default sensitivity of 1.\n");
    }
    return CalculateRingDetector(innerMrad, outerMrad, azimuth0Deg, azimuth1Deg, shiftXMrad, shiftYMrad,
                                 table.values.empty() ? nullptr : &table, detector, maskLength, mask, weighting);
}

// Fills detector, one value for each grid pixel, with the sensitivity inside a ring segment and 0
// outside. If mask is given it needs room for nxy entries, and maskLength returns how many were
// used; without it maskLength stays 0. The result is 0 also when the detector stays empty.
int QMultiSlice::CalculateRingDetector(float innerMrad, float outerMrad, float azimuth0Deg, float azimuth1Deg,
                                       float shiftXMrad, float shiftYMrad, const SensitivityTable* table,
                                       float* detector, int& maskLength, int* mask, int weighting)
{
    maskLength = 0;
    const uint64_t nxy = Points(m_nX, m_nY);
    if (detector == nullptr || nxy == 0)
        return 0;
    std::fill(detector, detector + nxy, 0.f);
    if (mask != nullptr)
        std::fill(mask, mask + nxy, 0);
    // A table of no values, or fewer than its count names, would be read past its end.
    const float* profile = nullptr;
    int count = 0;
    float reference = 0.f;
    if (table != nullptr && table->count > 0 && table->values.size() >= (size_t)table->count) {
        profile = table->values.data();
        count = table->count;
        reference = table->reference;
    }

    const double lambda = m_fWavelength;
    const double ax = m_fSupercellX, ay = m_fSupercellY;
    // Without a wavelength or a cell there is no scattering-angle scale: the detector stays empty.
    if (!(lambda > 0.0) || !(ax > 0.0) || !(ay > 0.0))
        return 0;
    // The limits are converted from angles to spatial frequencies once, so that the pixel loop can
    // compare them directly with q.
    const double kin = electron::AngleFrequency(innerMrad, lambda);
    const double kout = electron::AngleFrequency(outerMrad, lambda);
    double kx0 = 0.0, ky0 = 0.0;
    electron::ShiftFrequency(shiftXMrad, shiftYMrad, lambda, kx0, ky0);
    // The profile's reference sample falls on the inner edge, or on the outer edge for a disc
    // whose inner radius is zero.
    const float kref = kin > 0.0 ? (float)kin : (kout > 0.0 ? (float)kout : 0.f);

    double a0 = (double)azimuth0Deg * electron::kDegree;
    double a1 = (double)azimuth1Deg * electron::kDegree;
    const double gap = std::fabs(a0 - a1);
    // Equal azimuths and azimuths one turn apart both mean the whole ring, so 0 to 0 and 0 to 360
    // degrees select the same pixels.
    const bool full = gap < 1e-4 || std::fabs(gap - kTwoPi) < 1e-4;
    const bool finite = std::isfinite(a0) && std::isfinite(a1);
    if (!full && finite) {
        // Start reduced into [0, 2pi) at once (no stepping loop for huge angles), the span kept;
        // a non-positive span wraps once round the circle.
        double span = a1 - a0;
        // From 350 to 10 degrees the span of -340 becomes 20, so the segment runs from 350 to 370.
        // A pixel at 5 degrees is later raised to 365 and lies inside.
        if (span <= 0.0)
            span += kTwoPi;
        a0 = std::fmod(a0, kTwoPi);
        if (a0 < 0.0)
            a0 += kTwoPi;
        // Adding a full turn to a tiny negative remainder can round to exactly 2pi, which would
        // fall outside the range.
        if (a0 >= kTwoPi)
            a0 = 0.0;
        a1 = a0 + span;
    }

    for (int y = 0; y < m_nY; ++y) {
        // Frequencies are taken relative to the shifted centre, so radius, azimuth and weighting
        // all refer to the detector's own middle.
        const double fy = (double)FrequencyIndex(y, m_nY) / ay - ky0;
        for (int x = 0; x < m_nX; ++x) {
            const double fx = (double)FrequencyIndex(x, m_nX) / ax - kx0;
            const double q = std::sqrt(fx * fx + fy * fy);
            // The inner edge belongs to the ring and the outer does not, so adjoining rings share
            // no pixel. Written as a negation, the test also drops NaN values.
            if (!(kin <= q && q < kout))
                continue;
            if (!full) {
                // A segment with an infinite or NaN azimuth selects no pixels.
                if (!finite)
                    continue;
                // The centre has no direction and counts as angle 0. Other angles come from -pi to
                // pi and are raised by full turns until they reach a0; with a0 below 2pi that
                // takes at most two steps.
                double alpha = q > 0.0 ? std::atan2(fy, fx) : 0.0;
                while (alpha < a0)
                    alpha += kTwoPi;
                if (!(alpha < a1))
                    continue;
            }
            float value = profile != nullptr ? GetSensitivityValue((float)q, profile, count, reference, kref) : 1.f;
            // Multiplying by a frequency component makes the integrated channel a first moment of
            // the intensity along x or y; such values can be negative.
            if (weighting == 1)
                value *= (float)fx;
            else if (weighting == 2)
                value *= (float)fy;
            const int index = y * m_nX + x;
            detector[index] = value;
            if (mask != nullptr)
                mask[maskLength++] = index;
        }
    }
    return 0;
}

// Registers a detector for the paths named in code. The host path keeps the pointers, so function
// and mask must outlive the read-outs that use them; the device path copies the data. An index out
// of range or a null function returns 0 and registers nothing.
int QMultiSlice::SetDetectorData(int code, int index, float* function, int maskLength, int* mask)
{
    if (index < 0 || index >= m_nDet || m_nDet <= 0 || function == nullptr)
        return 0;
    const uint64_t nxy = Points(m_nX, m_nY);
    if (nxy == 0)
        return 1;
    // A mask lists distinct pixels: never more than the grid holds (the device row has nxy entries).
    const int length = (mask != nullptr && maskLength > 0) ? (int)std::min<uint64_t>((uint64_t)maskLength, nxy) : 0;
    // Both paths share this length, so a later call for one path replaces it for the other too.
    if (m_pDetMaskLength != nullptr)
        m_pDetMaskLength[index] = length;
    if (code & CodeCPU) {
        if (m_pDetFunc == nullptr)
            return 2;
        m_pDetFunc[index] = function;
        // A null mask makes ReadoutDifDet_h sum over the whole grid.
        if (m_pDetMask != nullptr)
            m_pDetMask[index] = length > 0 ? mask : nullptr;
    }
    if (code & CodeGPU) {
        if (m_d_detfunc == nullptr)
            return 101;
        // Each detector's row starts at index * nxy, the layout allocated by DetectorSetup.
        const uint64_t row = (uint64_t)index * nxy;
        int err = kdev::Memcpy(m_d_detfunc + row, function, nxy * sizeof(float), kdev::CopyKind::HostToDevice);
        if (err != 0) {
            PostCUDAError("(SetDetectorData): Failed to copy detector function data to GPU devices", err);
            return 102;
        }
        if (m_d_detmask != nullptr) {
            // The row is cleared first so that a shorter list leaves no entries of an earlier one
            // behind it.
            err = kdev::Memset(m_d_detmask + row, 0, nxy * sizeof(int));
            if (err != 0) {
                PostCUDAError("(SetDetectorData): Failed to preset detector mask on GPU devices", err);
                return 103;
            }
            if (length > 0) {
                err = kdev::Memcpy(m_d_detmask + row, mask, (uint64_t)length * sizeof(int),
                                   kdev::CopyKind::HostToDevice);
                if (err != 0) {
                    PostCUDAError("(SetDetectorData): Failed to copy detector mask data to GPU devices", err);
                    return 104;
                }
            }
        }
    }
    return 0;
}

int QMultiSlice::GetDetectionPlane(int position) const
{
    return m_Plan.PlaneAt(position);
}

// The result 0 covers both an unknown detector and one without a pixel list; the host integrals
// then use the full grid.
int QMultiSlice::GetDetectorMaskLength(int index) const
{
    if (m_pDetMaskLength == nullptr || index < 0 || index >= m_nDet)
        return 0;
    return m_pDetMaskLength[index];
}

// Returns the start of one plane's data for a slot, or null if the slot, plane or buffer does not
// exist. The caller must cast to the flag's type: fcmplx for the wave flags, float for the others.
// The flag must be a single one, since it is compared for equality.
void* QMultiSlice::GetReadout_h(int flag, int slot, int plane) const
{
    if (slot < 0 || slot >= m_nMaxCPUSlots || plane < 0 || plane >= m_Plan.nplanes)
        return nullptr;
    // Planes are stored slot after slot: with 3 planes, plane 2 of slot 1 is number 5. With 2
    // detectors its integrated channels start at float 10.
    const uint64_t at = (uint64_t)slot * (uint64_t)m_Plan.nplanes + (uint64_t)plane;
    const uint64_t nxy = Points(m_nX, m_nY);
    if (flag == DetIntegrated)
        return m_h_det_int != nullptr ? m_h_det_int + at * (uint64_t)m_nDet : nullptr;
    const std::pair<int, float*> floats[] = {{DetImage, m_h_det_img},
                                             {DetDiffraction, m_h_det_dif},
                                             {DetImageAvg, m_h_det_img_avg},
                                             {DetDiffractionAvg, m_h_det_dif_avg}};
    const std::pair<int, fcmplx*> waves[] = {{DetWaveReal, m_h_det_wfr},
                                             {DetWaveFourier, m_h_det_wff},
                                             {DetWaveRealAvg, m_h_det_wfr_avg},
                                             {DetWaveFourierAvg, m_h_det_wff_avg}};
    for (const auto& [f, p] : floats)
        if (f == flag)
            return p != nullptr ? p + at * nxy : nullptr;
    for (const auto& [f, p] : waves)
        if (f == flag)
            return p != nullptr ? p + at * nxy : nullptr;
    return nullptr;
}

// Points at the slot's own weight, so that the caller can add to it in place; null if the slot is
// outside the set-up or there are no weights.
float* QMultiSlice::GetAverageWeight_h(bool waves, int slot) const
{
    if (slot < 0 || slot >= m_nMaxCPUSlots)
        return nullptr;
    float* weights = waves ? m_h_weight_wav_avg : m_h_weight_img_avg;
    return weights != nullptr ? weights + slot : nullptr;
}
