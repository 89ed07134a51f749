// The source profile on scan images: the readout planes of a calculation, the convolution of every
// image through the real slice library, and the main window's "Apply Source Profile" with its
// worker and wait dialog on the headless backend.
#include "AppFixture.h"

#include "app/SourceProfile.h"
#include "sample/SliceLibrary.h"
#include "tests/support/WaitUntil.h"

#include <cmath>
#include <numeric>

namespace {

TEST(DetectionPlaneList, ReadsOutEveryPeriodAndAlwaysTheLastSlice)
{
    struct Case {
        int thickness, stack, period;
        std::vector<int> planes;
    };
    const Case cases[] = {
        {10, 10, 3, {0, 3, 6, 9, 10}},
        {9, 9, 3, {0, 3, 6, 9}},
        {10, 10, 0, {10}},
        {8, 8, 4, {0, 4, 8}},
        {8, 8, 5, {0, 5, 8}},
        {8, 8, -2, {8}},
        {8, 8, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {8, 8, 20, {0, 8}},
        {0, 8, 3, {0}},
        {0, 8, 0, {0}},
        {5, 0, 2, {0}},      // an empty stack passes no slice
        {12, 8, 4, {0, 4, 8}},  // cut to the stack
        {-3, 8, 4, {0}},
        {9, 4, 2, {0, 2, 4}},
        {-1, 4, 0, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetectionPlaneList(c.thickness, c.stack, c.period), c.planes)
            << "u " << c.thickness << ", stack " << c.stack << ", p " << c.period;
}

class SourceProfileLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(library.Load(DOVRIN_LIBRARY_PATH, 1), 1); }
    CMultiSlice library;
};

// Linear interpolation of the distance from the peak at which a profile falls to half the peak.
double HalfWidth(const std::vector<double>& profile, double pixel)
{
    const double half = profile[0] / 2.0;
    for (size_t i = 1; i < profile.size(); ++i)
        if (profile[i] <= half)
            return pixel * (double(i - 1) + (profile[i - 1] - half) / (profile[i - 1] - profile[i]));
    return -1.0;
}

TEST_F(SourceProfileLibrary, APointSpreadsToAGaussianWhoseHalfWidthIsTheSourceSize)
{
    // Pixels of 0.01 nm across and 0.02 nm down, a source of 0.073 nm: off the pixel grid on purpose.
    const unsigned nx = 128, ny = 96;
    std::vector<float> raw(nx * ny, 0.0f), shown(nx * ny, -1.0f);
    const unsigned cx = 40, cy = 50;
    raw[cy * nx + cx] = 1.0f;
    SourceProfileImages images;
    images.shown = shown.data();
    images.raw = raw.data();
    images.nx = nx, images.ny = ny, images.planes = 1, images.detectors = 1;
    images.pixelX = 0.01f, images.pixelY = 0.02f;
    images.sourceSize = 0.073f;
    images.profile = 1;
    ASSERT_EQ(ConvolveSourceProfileImages(library, images, [](const std::string&) {}), 0);

    std::vector<double> alongX, alongY;
    for (unsigned i = 0; i < 30; ++i)
        alongX.push_back(shown[cy * nx + cx + i]);
    for (unsigned j = 0; j < 20; ++j)
        alongY.push_back(shown[(cy + j) * nx + cx]);
    // Between samples a Gaussian is not linear: a tenth of a pixel of interpolation error.
    EXPECT_NEAR(HalfWidth(alongX, 0.01), 0.073, 0.001);
    EXPECT_NEAR(HalfWidth(alongY, 0.02), 0.073, 0.002);
    // Exact at the samples: exp(-ln 2 r^2 / s^2) relative to the peak.
    for (unsigned i : {3u, 7u, 11u})
        EXPECT_NEAR(alongX[i] / alongX[0], std::exp(-std::log(2.0) * std::pow(i * 0.01 / 0.073, 2)), 1e-4) << i;
    EXPECT_NEAR(shown[(cy + 2) * nx + cx + 3] / alongX[0],
                std::exp(-std::log(2.0) * (0.03 * 0.03 + 0.04 * 0.04) / (0.073 * 0.073)), 1e-4);
    // The profile moves intensity and keeps it.
    EXPECT_NEAR(std::accumulate(shown.begin(), shown.end(), 0.0), 1.0, 1e-5);
    EXPECT_EQ(raw[cy * nx + cx], 1.0f);
}

// Stacks of 3 planes x 2 detectors, one bright pixel per image at a place of its own.
struct Stacks {
    static constexpr unsigned nx = 16, ny = 16, planes = 3, detectors = 2, images = planes * detectors;
    std::vector<float> raw = std::vector<float>(size_t(nx) * ny * images, 0.0f);
    std::vector<float> shown = std::vector<float>(raw.size(), 7.0f);
    Stacks()
    {
        for (unsigned k = 0; k < images; ++k)
            raw[k * nx * ny + (k + 2) * nx + 2 * k + 1] = float(k + 1);
    }
    SourceProfileImages Images(float size)
    {
        SourceProfileImages i;
        i.shown = shown.data();
        i.raw = raw.data();
        i.nx = nx, i.ny = ny, i.planes = planes, i.detectors = detectors;
        i.pixelX = i.pixelY = 0.1f;
        i.sourceSize = size;
        i.profile = 1;
        return i;
    }
    double Sum(unsigned k) const
    {
        return std::accumulate(shown.begin() + k * nx * ny, shown.begin() + (k + 1) * nx * ny, 0.0);
    }
};

TEST_F(SourceProfileLibrary, EveryImageIsConvolvedOnceInPlaneThenDetectorOrder)
{
    Stacks s;
    std::vector<std::string> texts;
    ASSERT_EQ(ConvolveSourceProfileImages(library, s.Images(0.2f), [&](const std::string& t) { texts.push_back(t); }), 0);
    std::vector<std::string> expected{"Applying partial spatial coherence ...\r\n- initializing image convolutions."};
    for (int k = 1; k <= 6; ++k)
        expected.push_back("Applying partial spatial coherence ...\r\n- image convolution " + std::to_string(k) + " (6).");
    EXPECT_EQ(texts, expected);
    for (unsigned k = 0; k < Stacks::images; ++k) {
        const size_t at = k * Stacks::nx * Stacks::ny + (k + 2) * Stacks::nx + 2 * k + 1;
        EXPECT_LT(s.shown[at], 0.5f * float(k + 1)) << "image " << k << " not spread";
        EXPECT_NEAR(s.Sum(k), double(k + 1), 1e-4) << k;
    }
}

TEST_F(SourceProfileLibrary, SizeZeroRestoresTheRawImagesAndAFailedImageDoesNotStopTheOthers)
{
    Stacks s;
    std::vector<std::string> texts;
    EXPECT_EQ(ConvolveSourceProfileImages(library, s.Images(0.0f), [&](const std::string& t) { texts.push_back(t); }), 0);
    EXPECT_EQ(s.shown, s.raw);
    EXPECT_EQ(texts.size(), 1u);

    // The library refuses a profile kind it does not know: every image fails, each is handed over.
    auto images = s.Images(0.2f);
    images.profile = 9;
    texts.clear();
    EXPECT_EQ(ConvolveSourceProfileImages(library, images, [&](const std::string& t) { texts.push_back(t); }), 6);
    EXPECT_EQ(texts.size(), 7u);
    EXPECT_EQ(s.shown, s.raw);

    images.raw = nullptr;
    EXPECT_EQ(ConvolveSourceProfileImages(library, images, [&](const std::string&) {}), -1);
}

// The library's convolution refusing its fourth image only (after spoiling it).
decltype(CMultiSlice::m_lpApplyPSpatialCoh) g_libraryConvolution = nullptr;
int g_convolutions = 0;
void FourthImageFails(float* image, const int* nx, const int* ny, const float* px, const float* py, const float* s,
                      const int* profile, int* ok)
{
    g_libraryConvolution(image, nx, ny, px, py, s, profile, ok);
    if (++g_convolutions == 4) {
        image[0] = -1.0f;
        *ok = 0;
    }
}

// A stack is shown convolved whole or not at all: one failed image among convolved ones puts every
// image back to its raw one. Before, the others stayed convolved under a failure.
TEST_F(SourceProfileLibrary, OneFailedImageLeavesTheWholeStackRaw)
{
    Stacks s;
    g_libraryConvolution = library.m_lpApplyPSpatialCoh;
    g_convolutions = 0;
    library.m_lpApplyPSpatialCoh = &FourthImageFails;
    EXPECT_EQ(ConvolveSourceProfileImages(library, s.Images(0.2f), [](const std::string&) {}), 1);
    library.m_lpApplyPSpatialCoh = g_libraryConvolution;
    EXPECT_EQ(g_convolutions, 6) << "every image is handed over";
    EXPECT_EQ(s.shown, s.raw);
}

TEST(SourceProfileWithoutLibrary, EveryImageFailsAndTheRawImagesStand)
{
    CMultiSlice none;
    Stacks s;
    EXPECT_EQ(ConvolveSourceProfileImages(none, s.Images(0.2f), [](const std::string&) {}), 6);
    EXPECT_EQ(s.shown, s.raw);
}

// The main window with a 3 x 2 scan result whose raw copy holds one bright pixel per image.
class SourceProfileWindow : public AppTest {
protected:
    void Prepare(CKorvelDlg& dlg)
    {
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_fScanSizeX = 1.6f;
        ms.m_fScanSizeY = 1.6f;
        dlg.m_Params.m_STEM.m_Detectors.resize(Stacks::detectors);
        ASSERT_EQ(dlg.ResizeMSScan(Stacks::nx, Stacks::ny, Stacks::planes, Stacks::detectors), 1);
        std::copy(stacks.raw.begin(), stacks.raw.end(), dlg.m_pScanRaw);
        std::copy(stacks.raw.begin(), stacks.raw.end(), dlg.m_pScanData);
        dlg.m_Params.m_STEM.m_nSourceProfile = 1;
        // As after a run: no source size applied to the raw images shown.
        dlg.m_ScanSTEM.m_fSourceRadius = 0.0f;
        dlg.UpdateMSResultControls();
    }
    // Presses the button and lets the wait dialog see the worker's end.
    void Apply(CKorvelDlg& dlg, float size)
    {
        ui->Then([&dlg, size] {
            dlg.m_Params.m_STEM.m_fSourceRadius = size;
            dlg.SyncControls(0);
            EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_SOURCE_PROFILE)));
        });
        ui->Then([&] {
            ASSERT_TRUE(testsupport::WaitUntil([&] { return dlg.m_WaitDlg.m_nStatus >= 0; }));
            ui->Advance(CWaitDlg::kTimerPeriod);
        });
    }
    std::vector<float> Shown(const CKorvelDlg& dlg) const { return {dlg.m_pScanData, dlg.m_pScanData + stacks.raw.size()}; }

    Stacks stacks;
};

TEST_F(SourceProfileWindow, EachApplicationStartsFromTheRawImages)
{
    CKorvelDlg dlg(Startup());
    std::vector<float> once;
    ui->Then([&] { Prepare(dlg); });
    Apply(dlg, 0.2f);
    ui->Then([&] {
        EXPECT_EQ(dlg.m_WaitDlg.m_nStatus, 0);
        EXPECT_EQ(dlg.m_WaitDlg.m_bAbortEnabled, 0);
        EXPECT_EQ(dlg.m_StatusHistory.back(), "Partial spatial coherence applied successfully.");
        EXPECT_EQ(dlg.m_ScanSTEM.m_fSourceRadius, 0.2f);
        once = Shown(dlg);
        EXPECT_NE(once, stacks.raw);
        EXPECT_EQ(std::vector<float>(dlg.m_pScanRaw, dlg.m_pScanRaw + stacks.raw.size()), stacks.raw);
    });
    Apply(dlg, 0.2f);
    ui->Then([&] { EXPECT_EQ(Shown(dlg), once) << "applying twice differs from once"; });
    Apply(dlg, -0.2f);
    ui->Then([&] {
        EXPECT_EQ(Shown(dlg), once) << "a negative size is not its absolute value";
        EXPECT_EQ(dlg.m_ScanSTEM.m_fSourceRadius, 0.2f);
    });
    Apply(dlg, 0.0f);
    ui->Then([&] {
        EXPECT_EQ(Shown(dlg), stacks.raw);
        EXPECT_EQ(dlg.m_ScanSTEM.m_fSourceRadius, 0.0f);
        EXPECT_EQ(dlg.m_StatusHistory.back(), "Partial spatial coherence applied successfully.");
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(SourceProfileWindow, WithoutTheLibraryTheErrorIsReportedAndTheRawImagesShown)
{
    // Without the library the main window does not open: it goes once the window stands.
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        dlg.m_MultiSlice.Unload();
        ASSERT_FALSE(dlg.m_MultiSlice.IsLoaded());
        Prepare(dlg);
        std::fill(dlg.m_pScanData, dlg.m_pScanData + stacks.raw.size(), 3.0f);
    });
    Apply(dlg, 0.2f);
    ui->Then([&] {
        EXPECT_EQ(dlg.m_WaitDlg.m_nStatus, 2);
        const auto& h = dlg.m_StatusHistory;
        ASSERT_GE(h.size(), 3u);
        EXPECT_EQ(h[h.size() - 3], "Applying partial spatial coherence ...");
        EXPECT_EQ(h[h.size() - 2], "ERROR: Failed to apply partial spatial coherence.");
        EXPECT_EQ(h.back(), "- The scan images are shown unconvolved.");
        EXPECT_EQ(Shown(dlg), stacks.raw);
        // Only a convolution that succeeded records its size.
        EXPECT_EQ(dlg.m_ScanSTEM.m_fSourceRadius, 0.0f);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(SourceProfileWindow, WithoutAScanResultOnlyTheControlsAreExchanged)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        const size_t messages = dlg.m_StatusHistory.size();
        EXPECT_EQ(dlg.ApplySourceProfile(), 1);
        EXPECT_EQ(dlg.m_StatusHistory.size(), messages);
        EXPECT_EQ(dlg.ConvolveSourceProfile(), 0);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
