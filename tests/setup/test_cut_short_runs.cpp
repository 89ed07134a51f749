// Runs cut short by a cancel, through the real engine on the control thread's run function: the run
// says how much of its jobs its result holds, and the progress box's last text names that part and
// never says that the calculation finished.
#include "CalcFixtures.h"

#include "platform/Format.h"
#include "platform/ui/UiTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace calctest;

// Cancels as the dialog's Cancel does once the progress text names job `cancelAt` (as "Scan pixel 3/64."):
// on one CPU slot that job then runs to its end and is collected, no other is launched, and the run
// ends cancelled with exactly cancelAt jobs done.
class CancellingCalc : public RecordingCalc {
public:
    void SetStatusText(const std::string& text) override
    {
        RecordingCalc::SetStatusText(text);
        if (!cancelAt.empty() && text.rfind(cancelAt, 0) == 0)
            m_bCancel = 1;
    }
    std::string cancelAt;
};

TEST(CutShortRuns, ACancelledRunNamesThePartItHoldsAndNeverSaysFinished)
{
    struct Case {
        const char* what;
        int type;
        std::function<void(CancellingCalc&)> setUp;
        size_t values;      // result array
        int total;          // jobs of the run, counted independently
        const char* unit;
        const char* progress;   // progress text of job 3, printf form with the total
        const char* cancelled;  // the run's cancelled text
    };
    const Case cases[] = {
        {"scan of 8 x 8 pixels", CalcScanImage,
         [](CancellingCalc& c) {
             c.stem.m_Detectors = {Ring(0.f, 20.f)};
             c.stem.m_nDetectors = 1;
             c.ms.m_nScanColumns = c.ms.m_nScanRows = 8;
             c.ms.m_fScanSizeX = c.ms.m_fScanSizeY = 0.5f;
         },
         64, 64, "pixels", "Scan pixel 3/%d.", "Scan image calculation cancelled ..."},
        {"probe propagation of 1000 repeats", CalcProbePropagation,
         [](CancellingCalc& c) { c.ms.m_nRepeatsPerPixel = 1000; }, 2 * 32 * 32, 1000, "repeats",
         "Propagation 3/%d.", "Propagation calculation cancelled ..."},
        // Ten tilts on the 2 x 1 nm cell, each ten times for 100 repeats.
        {"precession of 10 tilts, 100 jobs", CalcPrecession,
         [](CancellingCalc& c) {
             c.ms.m_fCellY = 1.f;
             c.ms.m_fPrecessionMin = 1.f;
             c.ms.m_fPrecessionMax = 1.55f;
             c.ms.m_nRepeatsPerPixel = 100;
             ASSERT_EQ(c.CountPrecessionTilts(32, 32, 2.f, 1.f), 10u);
         },
         32 * 32, 100, "tilts", "Precession tilt 3/%d.", "Precession diffraction calculation cancelled ..."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CancellingCalc c;
        UseVacuum(c.ms, 32, 32, 2.f, 2, 0.2f);
        c.ms.m_nCalcType = k.type;
        c.ms.m_nGPU = 0;
        c.ms.m_nCPUThreadsMS = 1;
        c.m_nCPUSlots = 1;
        c.ms.m_bSourceSize = c.ms.m_bFocusSpread = 0;
        c.ms.m_nRepeatsPerPixel = 1;
        c.stem.m_fHighTension = 300.f;
        c.stem.m_fWavelength = CSTEMParams::WavelengthFromHighTension(300.f);
        c.stem.m_fAperture = 15.f;
        k.setUp(c);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        c.cancelAt = Format(k.progress, k.total);
        c.Run(k.values);

        EXPECT_EQ(c.m_nState, RunFinishing);
        EXPECT_TRUE(c.ends.empty());  // no OK after a cancel
        const ResultPart& part = c.m_ResultPart;
        EXPECT_EQ(part.done, 3);
        EXPECT_EQ(part.total, k.total);
        EXPECT_EQ(part.unit, k.unit);
        EXPECT_EQ(part.end, ResultPart::Cancelled);
        EXPECT_TRUE(part.Partial());
        EXPECT_EQ(part.Note(), Format("incomplete (calculation cancelled): %s 3 of %d", k.unit, k.total));
        if (k.type == CalcScanImage) {
            // The three pixels done are the ones written.
            EXPECT_EQ(std::count_if(c.result.begin(), c.result.end(), [](float v) { return v != -1.f; }), 3);
        }
        const std::vector<std::string>& texts = c.status;
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), Format("%s (%s 3 of %d done)", k.cancelled, k.unit, k.total));
        for (const std::string& text : texts)
            EXPECT_EQ(text.find("finished"), std::string::npos) << text;
        EXPECT_FALSE(c.Logged(Format("(CMultisliceDlg::%s): Calculation finished.",
                                     k.type == CalcScanImage ? "ScanImage"
                                     : k.type == CalcPrecession ? "PrecessionDiffraction"
                                                                : "WavePropagation")));
    }
}

// A run stopped before its job list (here by a tilt average whose ring holds no tilt, which the start
// refuses earlier) holds none of the jobs it was set up for, and says so to its caller, which may have
// only the zeroed array to show.
TEST(CutShortRuns, ARunStoppedBeforeItsJobsHoldsNoneOfThem)
{
    CancellingCalc c;
    UseVacuum(c.ms, 32, 32, 2.f, 2, 0.2f);
    c.ms.m_nCalcType = CalcScanImage;
    c.ms.m_nGPU = 0;
    c.stem.m_Detectors = {Ring(0.f, 20.f)};
    c.stem.m_nDetectors = 1;
    c.ms.m_nScanColumns = c.ms.m_nScanRows = 4;
    c.ms.m_fScanSizeX = c.ms.m_fScanSizeY = 0.5f;
    c.ms.m_b4dStemTiltAverage = 1;
    c.ms.m_fPrecessionMin = 500.f;
    c.ms.m_fPrecessionMax = 510.f;
    c.stem.m_fHighTension = 300.f;
    c.stem.m_fWavelength = CSTEMParams::WavelengthFromHighTension(300.f);
    c.Run(16);
    ASSERT_EQ(c.m_nState, RunFailed);
    EXPECT_EQ(c.steps, 0);  // no preparation state was reached
    EXPECT_EQ(c.m_ResultPart.done, 0);
    EXPECT_EQ(c.m_ResultPart.total, 16);
    EXPECT_EQ(c.m_ResultPart.Note(), "incomplete (calculation stopped by an error): pixels 0 of 16");
}

// A run that is not cut short holds all of its jobs and says it finished.
TEST(CutShortRuns, AWholeRunIsCompleteAndSaysFinished)
{
    CancellingCalc c;
    UseVacuum(c.ms, 32, 32, 2.f, 2, 0.2f);
    c.ms.m_nCalcType = CalcProbePropagation;
    c.ms.m_nGPU = 0;
    c.ms.m_nCPUThreadsMS = 1;
    c.m_nCPUSlots = 1;
    c.ms.m_nRepeatsPerPixel = 4;
    c.stem.m_fHighTension = 300.f;
    c.stem.m_fWavelength = CSTEMParams::WavelengthFromHighTension(300.f);
    c.stem.m_fAperture = 15.f;
    c.Run(2 * 32 * 32);
    EXPECT_EQ(c.ends, std::vector<int>{IDOK});
    EXPECT_EQ(c.m_ResultPart.done, 4);
    EXPECT_EQ(c.m_ResultPart.total, 4);
    EXPECT_FALSE(c.m_ResultPart.Partial());
    ASSERT_FALSE(c.status.empty());
    EXPECT_EQ(c.status.back(), "Propagation calculation finished.");
}

}  // namespace
