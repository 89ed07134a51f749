// The save results dialog on the desktop backend: a screenshot of it filled from a scan result, and
// the result's images exported as PNG into the build folder for a person to look at.
#include "DesktopSession.h"

#include "app/dialogs/SaveResultsDlg.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A scan of atom columns on a 0.39 nm square lattice over 3 thicknesses: the high-angle detector sees
// bright columns that grow with thickness, the bright field their dips.
std::vector<float> ScanStack(int nx, int ny, int nz, float sampling)
{
    std::vector<float> v(std::size_t(nx) * ny * nz * 2);
    const float a = 0.3905f, sigma = 0.045f;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const float px = std::fmod(x * sampling, a) - 0.5f * a, py = std::fmod(y * sampling, a) - 0.5f * a;
                const float column = std::exp(-(px * px + py * py) / (2 * sigma * sigma));
                const float t = float(z + 1) / float(nz);
                const std::size_t i = std::size_t(y) * nx + x;
                v[(std::size_t(z) * 2 + 0) * nx * ny + i] = 0.02f * t * column + 0.001f;
                v[(std::size_t(z) * 2 + 1) * nx * ny + i] = 1.0f - 0.4f * t * column;
            }
    return v;
}

TEST(SaveResultsOnDesktop, DialogAndExportedPicture)
{
    WxBackend* wx = nullptr;
    std::string why;
    auto session = StartDesktopSession(KESTRAN_SOURCE_DIR "/resources/app.dlg", wx, why);
    if (!session)
        GTEST_SKIP() << why;

    const int nx = 160, ny = 120, nz = 3;
    const float sampling = 0.01f;
    const auto stack = ScanStack(nx, ny, nz, sampling);
    const fs::path folder = fs::path(KESTRAN_BINARY_DIR) / "save_results_export";
    fs::remove_all(folder);
    fs::create_directories(folder);

    CSaveResultsDlg dlg;
    dlg.m_pData = stack.data();
    dlg.m_nNX = nx, dlg.m_nNY = ny, dlg.m_nNZ = nz, dlg.m_nNDet = 2;
    dlg.m_DetectorNames = {"HAADF", "BF"};
    dlg.SetSelection("Scan Image", 2, 0, "HAADF");
    dlg.m_bImageFormats = 1;
    dlg.m_PVParams.m_nRangeMode = 1;
    dlg.m_nFormat = CResultExport::FormatPng;
    dlg.m_fSamplingX = dlg.m_fSamplingY = sampling;
    dlg.m_strFolder = folder.string() + "/";
    dlg.m_strTitle = "scan";
    ASSERT_TRUE(dlg.Create(CSaveResultsDlg::IDD));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000));
    wx->RunUntil([] { return false; }, 400);
    EXPECT_EQ(wx->NativeText(dlg.m_hWnd), "Save Results");
    Photograph(*wx, dlg.m_hWnd, "save_results_dialog.png");

    // The save loop as the worker runs it, into the build folder.
    ASSERT_EQ(dlg.SaveData(), 1);
    dlg.DestroyWindow();
    for (const char* name : {"scan_HAADF_001.png", "scan_HAADF_003.png", "scan_BF_003.png"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    std::printf("exported: %s\n", (folder / "scan_HAADF_003.png").c_str());
}

} // namespace
