// The end of a run whose result holds values that are no number: the three runs through the real
// engine, run functions called directly, on a vacuum stack with one transmission value that is no
// number (as a damaged slice file may hold it). The wave through that slice is undefined everywhere,
// so is every value the run reads out of it.
#include "CalcFixtures.h"

#include "platform/Format.h"
#include "platform/ui/UiTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace calctest;

class ResultCalc : public RecordingCalc {
public:
    explicit ResultCalc(int type)
    {
        ms.m_nCalcType = type;
        ms.m_nGPU = 0;
        stem.m_fHighTension = 300.f;
        stem.m_fWavelength = CSTEMParams::WavelengthFromHighTension(300.f);
        stem.m_fAperture = 15.f;
        stem.m_fApertureSmoothness = 0.f;
        UseVacuum(ms, 32, 32, 1.f, 2, 0.2f);
        stem.m_Detectors = {Ring(0.f, 15.f)};
        stem.m_nDetectors = 1;
        ms.m_nScanColumns = ms.m_nScanRows = 2;
        ms.m_fScanSizeX = ms.m_fScanSizeY = 0.5f;
        ms.m_fPrecessionMin = 6.f;
        ms.m_fPrecessionMax = 10.f;
        ms.m_nPrecessionStep = 3;
    }
    // Floats of the run's result: scan pixels, or the planes of a grid (two blocks for the propagation).
    size_t Values() const
    {
        const size_t planes = (size_t)QMultiSlice::GetDetectionPlanes(ms.m_nReadoutPeriod, (int)ms.m_SliceStack.size(), nullptr);
        const size_t area = (size_t)ms.m_nNX * (size_t)ms.m_nNY;
        switch (ms.m_nCalcType) {
        case CalcScanImage: return planes * 4;
        case CalcProbePropagation: return 2 * planes * area;
        default: return planes * area;
        }
    }
};

TEST(RunResults, AResultHoldingValuesThatAreNoNumberEndsTheRunAsFailedWithItsReason)
{
    struct Case {
        int type;
        const char* name;
        float value;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {CalcScanImage, "ScanImage", nan},
        {CalcScanImage, "ScanImage", inf},
        {CalcProbePropagation, "WavePropagation", nan},
        {CalcPrecession, "PrecessionDiffraction", nan},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + (std::isnan(k.value) ? " NaN" : " infinity"));
        // The same run on the clean stack finishes.
        ResultCalc clean(k.type);
        clean.Run(clean.Values());
        ASSERT_EQ(clean.m_nState, RunFinishing) << (clean.log.empty() ? "" : clean.log.back());
        EXPECT_EQ(clean.ends, std::vector<int>{IDOK});
        EXPECT_FALSE(clean.m_bResultNotFinite.load());
        for (float v : clean.result)
            ASSERT_TRUE(std::isfinite(v));

        ResultCalc c(k.type);
        c.ms.m_Slices[0].m_pData[5 * 32 + 7] = {k.value, 0.f};
        const size_t n = c.Values();
        c.Run(n);
        size_t bad = 0;
        for (float v : c.result)
            bad += std::isfinite(v) ? 0 : 1;
        ASSERT_GT(bad, 0u);
        const std::string reason = Format("The calculation result holds %zu of %zu values that are no finite number "
                                          "(NaN or infinity).",
                                          bad, n);
        EXPECT_EQ(c.m_nState, RunFailed);
        EXPECT_EQ(c.ends, std::vector<int>{IDCANCEL});
        EXPECT_TRUE(c.m_bResultNotFinite.load());
        EXPECT_EQ(c.m_strMessage, "Error: " + reason);
        ASSERT_FALSE(c.status.empty());
        EXPECT_EQ(c.status.back(), "Error: " + reason);
        EXPECT_TRUE(c.Logged(Format("Error (CMultisliceDlg::%s): ", k.name) + reason));
        EXPECT_FALSE(c.Logged(Format("(CMultisliceDlg::%s): Calculation finished.", k.name)));
        EXPECT_EQ(c.m_bRunning, 0);
    }
}

}  // namespace
