// A phase grating of SrTiO3 [001] from the slice library in the viewer: the read-out at the physical
// positions of the atom columns orders them by their projected charge, and the picture with scan frame
// and marker is saved for a look.
#include "ProbeViewFixture.h"
#include "SrTiO3Grating.h"

#include <algorithm>
#include <filesystem>

namespace {

TEST_F(ProbeViewTest, ASrTiO3PhaseGratingReadsOutItsColumnsAtTheirPositions)
{
    SrTiO3Phase grating;
    MakeSrTiO3Phase(128, 300.0f, grating);
    ASSERT_EQ(grating.phase.size(), 128u * 128u);
    EXPECT_NEAR(grating.thickness, 0.3905f, 1e-4);
    const float sampling = grating.cell / 128;

    view.m_nPalette = 4;
    stem.m_fHighTension = 300.0f;
    ms.m_fScanOffsetX = 0.1f;
    ms.m_fScanOffsetY = 0.15f;
    ms.m_fScanSizeX = ms.m_fScanSizeY = 0.39f;
    ms.m_nScanColumns = ms.m_nScanRows = 12;
    ms.m_fScanRotation = 10.0f;
    Open(128, 128, 1);
    viewer->SetSampling(sampling, sampling);
    viewer->m_PictureBox.m_bMarker = 1;
    viewer->m_ScanFrame.m_bDrawFrame = viewer->m_ScanFrame.m_bDrawPoints = 1;
    ASSERT_EQ(viewer->SetBitmap(grating.phase.data()), 1);
    ASSERT_EQ(viewer->InitScanFrame(), 1);

    // Phase at a physical position, through the marker and the value read-out.
    auto phaseAt = [&](float fx, float fy) {
        viewer->SetMarkerPosition(fx * grating.cell, fy * grating.cell);
        float x = 0, y = 0, value = 0;
        EXPECT_EQ(viewer->GetDataValueAt(viewer->m_Marker, x, y, value), 1);
        EXPECT_NEAR(x, fx * grating.cell, 0.5f * sampling);
        EXPECT_NEAR(y, fy * grating.cell, 0.5f * sampling);
        return value;
    };
    // Columns of the 2 x 2 cells: Sr (Z 38), Ti with O (22 + 8), O alone (8), and the empty middle between
    // an Sr and an O column.
    const float sr = phaseAt(0.5f, 0.5f), tio = phaseAt(0.25f, 0.75f), o = phaseAt(0.25f, 0.5f);
    const float empty = phaseAt(0.125f, 0.5f);
    EXPECT_GT(sr, tio);
    EXPECT_GT(tio, o);
    EXPECT_GT(o, empty);
    // The weak phase of one cell: the strongest column stays well below pi, nothing wraps.
    const float top = *std::max_element(grating.phase.begin(), grating.phase.end());
    EXPECT_FLOAT_EQ(sr, top);
    EXPECT_LT(top, 3.14159f);
    EXPECT_GT(*std::min_element(grating.phase.begin(), grating.phase.end()), -0.01f);

    // The picture and its annotated snapshot for a look, marker on the Sr column in the middle.
    phaseAt(0.5f, 0.5f);
    viewer->UpdateData(FALSE);
    viewer->m_PictureBox.Invalidate();
    session->PumpMessages();
    const std::string shot = std::string(KESTRAN_BINARY_DIR) + "/display_srtio3_phase_viewer.png";
    std::filesystem::remove(shot);
    ui->ExpectFileDialog({shot}, 8);
    ASSERT_TRUE(UserInput::Click(viewer->m_SaveButton.m_hWnd));
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_SIZE), "0.78 nm");
}

}  // namespace
