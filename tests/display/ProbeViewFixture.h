// A viewer on the headless desktop, owned by a plain window that records the keys it gets, with its
// display settings, microscope and multislice parameters and a log in a scratch folder.
#pragma once

#include "DisplayUiFixture.h"

#include "display/windows/ProbeViewDlg.h"
#include "params/LogFile.h"
#include "params/MultiSliceParams.h"
#include "params/ProbeViewParams.h"
#include "params/STEMParams.h"
#include "params/StructureViewParams.h"
#include "tests/support/TestFiles.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Slices of the given thicknesses, each with atoms of its own element, stacked in the given order.
inline void BuildSlices(CMultiSliceParams& ms, const std::vector<std::pair<float, int>>& slices,
                        const std::vector<unsigned>& stack)
{
    ms.m_Slices.clear();
    for (const auto& [thickness, z] : slices) {
        CSliceParams s;
        s.m_fThickness = thickness;
        s.m_Structure.m_fCellA = s.m_Structure.m_fCellB = 0.4f;
        s.m_Structure.m_fCellC = thickness;
        EXPECT_EQ(s.m_Structure.AddAtom(z, 0, 0.005f, 1, 0.5f, 0.5f, 0.5f), 1);
        ms.m_Slices.push_back(std::move(s));
    }
    ms.m_SliceStack = stack;
    ms.m_fCellX = ms.m_fCellY = 0.4f;
    ms.m_nRepeatX = ms.m_nRepeatY = 1;
}

class KeyRecordingWindow : public CWnd {
public:
    std::vector<UINT> keys;

protected:
    void OnKeyDown(UINT ch, UINT, UINT) override { keys.push_back(ch); }
};

class ProbeViewTest : public DisplayUiTest {
protected:
    void SetUp() override
    {
        DisplayUiTest::SetUp();
        ASSERT_TRUE(owner.Create(nullptr, "Owner", WS_POPUP | WS_VISIBLE, CRect(900, 100, 1300, 400), nullptr, 0));
        ASSERT_GT(structureView.Allocate(), 0);
        structureView.SetDefaults();
        view.m_pSVParams = &structureView;
        log.SetPath(scratch.file("Log.txt"));
        log.m_nDebugLevel = 3;
    }
    void TearDown() override
    {
        viewer.reset();
        DisplayUiTest::TearDown();
    }

    // nx x ny data at the zoom step; the viewer is created and laid out, not yet rendered.
    void Open(int nx, int ny, int step = 0, int content = 1)
    {
        view.m_nDataNX = nx;
        view.m_nDataNY = ny;
        view.SetZoom(step);
        viewer = std::make_unique<CProbeViewDlg>(&owner);
        viewer->m_pLog = &log;
        viewer->m_bZoomControls = 1;
        viewer->m_nContent = content;
        viewer->m_pSTEMParams = &stem;
        viewer->m_pMSParams = &ms;
        viewer->SetViewParams(&view);
        viewer->SetSampling(0.01f, 0.01f);
        ASSERT_TRUE(viewer->Create(CProbeViewDlg::IDD, &owner));
        viewer->SetWindowText("Calculation Results");
        viewer->UpdateLayout(TRUE);
        viewer->ShowWindow(SW_SHOW);
    }

    // Values x + 1000 y, distinct per pixel.
    static std::vector<float> Ramp(int nx, int ny)
    {
        std::vector<float> v(static_cast<size_t>(nx) * static_cast<size_t>(ny));
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                v[static_cast<size_t>(y) * nx + x] = static_cast<float>(x + 1000 * y);
        return v;
    }

    std::string LogText() const { return testsupport::ReadBytes(scratch.file("Log.txt")); }
    std::string Text(int id) const { return viewer->GetDlgItem(id)->GetWindowText(); }
    CSize ClientSize() const
    {
        CRect r;
        viewer->GetClientRect(&r);
        return r.Size();
    }
    void Spin(bool up) { ASSERT_TRUE(UserInput::Spin(viewer->m_ZoomSpin.m_hWnd, up)); }
    void Tick(UINT ms)
    {
        ui->Advance(ms);
        session->PumpMessages();
    }

    testsupport::ScratchDir scratch;
    KeyRecordingWindow owner;
    CProbeViewParams view;
    CStructureViewParams structureView;
    CSTEMParams stem;
    CMultiSliceParams ms;
    CLogFile log;
    std::unique_ptr<CProbeViewDlg> viewer;
};
