// The main window's result controls, its two docked views and the quick parameter row on the
// headless backend.
#include "AppFixture.h"
#include "QuickRowValues.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Reads the texts of a combo box in list order, so that a test can compare the whole list at once.
// The cast gives null for an id without a combo box and the loop condition then ends at once, so
// an empty result stands for an empty box and for an absent one alike.
std::vector<std::string> Entries(const CKorvelDlg& dlg, int id)
{
    std::vector<std::string> out;
    auto* list = dynamic_cast<CComboBox*>(dlg.GetDlgItem(id));
    for (int i = 0; list && i < list->GetCount(); ++i) {
        std::string text;
        list->GetLBText(i, text);
        out.push_back(text);
    }
    return out;
}

// As a calculation start does: the list is stored after the sizing, which emptied it, and the
// snapshot taken again.
void StorePlanes(CKorvelDlg& dlg, std::vector<int> CMultiSliceParams::*list, const std::vector<int>& planes,
                 CSTEMParams& stem, CMultiSliceParams& ms)
{
    // The pointer to member lets one helper serve the scan, probe and precession plane lists. The
    // assignment must come before CopyFrom: the controls read the snapshot, and a list stored
    // afterwards would reach the main record only. Callers pass the two snapshots of one result
    // kind, such as m_WaveSTEM with m_WaveMS.
    dlg.m_Params.m_MSParams.*list = planes;
    ms.CopyFrom(dlg.m_Params.m_MSParams);
    stem = dlg.m_Params.m_STEM;
}

// The cast is dereferenced at once, so this may be called only while the dialog has its controls,
// as in the callbacks given to ui->Then.
CSliderCtrl& Slider(const CKorvelDlg& dlg) { return *dynamic_cast<CSliderCtrl*>(dlg.GetDlgItem(CKorvelDlg::IDC_RESULT_THICKNESS)); }

// One 0.2 nm slice stacked ten times and two detectors in the main records.
void StackAndDetectors(CKorvelDlg& dlg)
{
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    // Both the slices and the stack are replaced, not extended, so the thicknesses the tests
    // expect do not depend on what the records held before.
    ms.m_Slices.clear();
    ms.m_Slices.emplace_back(&dlg.m_Log).m_fThickness = 0.2f;
    // Ten entries that all name slice 0 make a sample of 10 x 0.2 nm = 2 nm. Plane p lies after p
    // slices: plane 5 at 1.00 nm, plane 10 at 2.00 nm. The labels expected below rest on these
    // numbers.
    ms.m_SliceStack.assign(10, 0u);
    dlg.m_Params.m_STEM.m_Detectors.resize(2);
    dlg.m_Params.m_STEM.m_Detectors[0].m_strName = "BF";
    dlg.m_Params.m_STEM.m_Detectors[0].m_fTheta1 = 0.0f;
    dlg.m_Params.m_STEM.m_Detectors[0].m_fTheta2 = 10.0f;
    dlg.m_Params.m_STEM.m_Detectors[1].m_strName = "ADF";
    dlg.m_Params.m_STEM.m_Detectors[1].m_fTheta1 = 20.0f;
    dlg.m_Params.m_STEM.m_Detectors[1].m_fTheta2 = 40.0f;
}

// Puts stale values into the members first, then checks that one call of UpdateMSResultControls
// clears them when no result array exists. Without the stale values the test could not tell a
// reset from a value that was never set.
TEST_F(AppTest, WithoutResultsTheControlsAreEmptyDisabledAndTheViewHidden)
{
    CKorvelDlg dlg(Startup());
    // The callback is handed over before DoModal and works on the running dialog. Its EndDialog is
    // what lets DoModal return, with the IDCANCEL checked at the end. An ASSERT that fails returns
    // from the callback only, not from the test body.
    ui->Then([&] {
        ASSERT_NE(dlg.m_ResultView.m_hWnd, nullptr);
        ASSERT_NE(dlg.m_ObjectView.m_hWnd, nullptr);
        EXPECT_EQ(dlg.m_ResultView.GetWindowText(), "Calculation Results");
        EXPECT_EQ(dlg.m_ObjectView.GetWindowText(), "Object Data");
        EXPECT_TRUE(dlg.GetDlgItem(CKorvelDlg::IDC_SHOW_SAMPLE)->IsWindowEnabled());
        dlg.m_Params.m_nResultType = 2;
        dlg.m_Params.m_nResultThickness = 4;
        dlg.m_strResultThickness = "old";
        dlg.UpdateMSResultControls();
        EXPECT_TRUE(Entries(dlg, CKorvelDlg::IDC_RESULT_TYPE).empty());
        // No entry can be selected in an empty list, so the type becomes -1 and not 0, which would
        // mean the first entry.
        EXPECT_EQ(dlg.m_Params.m_nResultType, -1);
        EXPECT_EQ(Slider(dlg).GetRangeMin(), 0);
        EXPECT_EQ(Slider(dlg).GetRangeMax(), 0);
        EXPECT_EQ(dlg.m_Params.m_nResultThickness, 0);
        EXPECT_EQ(dlg.m_strResultThickness, "");
        EXPECT_FALSE(dlg.m_ResultView.IsWindowVisible());
        for (int id : {CKorvelDlg::IDC_RESULT_TYPE, CKorvelDlg::IDC_RESULT_THICKNESS, CKorvelDlg::IDC_DETECTOR,
                       CKorvelDlg::IDC_BUTTON_SAVE_RESULTS, CKorvelDlg::IDC_BUTTON_SOURCE_PROFILE})
            EXPECT_FALSE(dlg.GetDlgItem(id)->IsWindowEnabled()) << id;
        // Having nothing to show is not an error: the call still returns 1 and leaves the view
        // with a null data pointer.
        EXPECT_EQ(dlg.UpdateMSViewContent(), 1);
        EXPECT_EQ(dlg.m_ResultView.m_pData, nullptr);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// Checks with probe data alone that the type list offers just the two kinds of the wave array,
// that out-of-range choices are clamped, and that the labels come from the snapshot and not from
// the main record.
TEST_F(AppTest, AProbeResultOffersProbeAndCBEDAndThePlanesOfItsSnapshot)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        StackAndDetectors(dlg);
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_nNX = 256;
        ms.m_nNY = 256;
        ms.m_fCellX = 2.0f;
        ms.m_fCellY = 1.0f;
        ASSERT_EQ(dlg.ResizeMSData(256, 256, 3), 1);
        StorePlanes(dlg, &CMultiSliceParams::m_DetPlanesProbe, {0, 5, 10}, dlg.m_WaveSTEM, dlg.m_WaveMS);
        // Edits after the snapshot do not reach what the controls read.
        ms.m_DetPlanesProbe = {0, 1};
        // With the stack emptied in the main record, the label 2.00nm expected below can come only
        // from the ten slices kept in m_WaveMS.
        ms.m_SliceStack.clear();
        // Both choices lie beyond what is on offer: two types, 0 and 1, and two detectors. The
        // type member is clamped to 1. The detector box selects its last entry, while m_nDetector
        // keeps the 7.
        dlg.m_Params.m_nResultType = 3;
        dlg.m_Params.m_nDetector = 7;
        dlg.UpdateMSResultControls();
        EXPECT_EQ(Entries(dlg, CKorvelDlg::IDC_RESULT_TYPE),
                  (std::vector<std::string>{"Probe intensity (r)", "CBED pattern (k)"}));
        EXPECT_EQ(dlg.m_Params.m_nResultType, 1);
        EXPECT_EQ(Entries(dlg, CKorvelDlg::IDC_DETECTOR), (std::vector<std::string>{"BF", "ADF"}));
        EXPECT_EQ(dynamic_cast<CComboBox*>(dlg.GetDlgItem(CKorvelDlg::IDC_DETECTOR))->GetCurSel(), 1);
        EXPECT_EQ(dlg.m_Params.m_nDetector, 7);
        // A fresh slider starts at the last, thickest plane.
        EXPECT_EQ(Slider(dlg).GetRangeMax(), 2);
        EXPECT_EQ(dlg.m_Params.m_nResultThickness, 2);
        EXPECT_EQ(Slider(dlg).GetPos(), 2);
        // Slider position 2 is the third stored plane, plane 10: 10 x 0.2 nm = 2.00nm. The number
        // after # is the zero-based index of the last slice passed, 10 - 1 = 9. Plane 0 has no
        // slice before it and gets the entrance text instead.
        EXPECT_EQ(dlg.m_strResultThickness, "2.00nm, #9");
        EXPECT_TRUE(dlg.m_ResultView.IsWindowVisible());
        EXPECT_TRUE(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_SAVE_RESULTS)->IsWindowEnabled());
        // The source profile button needs a scan result; the next test, which has one, expects it
        // enabled.
        EXPECT_FALSE(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_SOURCE_PROFILE)->IsWindowEnabled());

        // Later the chosen plane stays, as far as the new range allows.
        dlg.m_Params.m_nResultThickness = 0;
        dlg.UpdateMSResultControls();
        EXPECT_EQ(dlg.m_Params.m_nResultThickness, 0);
        EXPECT_EQ(dlg.m_strResultThickness, "0.00 nm, Entrance plane");
        // Position 9 is beyond the range 0 to 2 and is pulled back to the last plane, 2.
        dlg.m_Params.m_nResultThickness = 9;
        dlg.UpdateMSResultControls();
        EXPECT_EQ(dlg.m_Params.m_nResultThickness, 2);

        // The slider moved by the user relabels and shows that plane.
        dlg.m_Params.m_nResultType = 0;
        dlg.UpdateMSResultControls();
        dlg.SyncControls(0);
        EXPECT_TRUE(UserInput::Slide(Item(dlg, CKorvelDlg::IDC_RESULT_THICKNESS), 1));
        EXPECT_EQ(dlg.m_Params.m_nResultThickness, 1);
        // Position 1 is plane 5 of the snapshot list {0, 5, 10}: 5 x 0.2 nm = 1.00nm, last slice
        // index 4. The edited list {0, 1} would have given plane 1.
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_RESULT_THICKNESS_TEXT), "1.00nm, #4");
        // The pointer difference counts floats. Probe plane 1 starts one image into the wave
        // array: 1 x 256 x 256 = 65536.
        EXPECT_EQ(dlg.m_ResultView.m_pData - dlg.m_pWaveData, 65536);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// Fills the scan, wave and precession arrays with different sizes and plane counts, so that an
// offset, size or pixel size taken from the wrong result cannot match by chance. Then it walks a
// table of choices and compares the pointers and settings which UpdateMSViewContent hands to the
// view.
TEST_F(AppTest, EachResultKindPutsItsImageSamplingAndOverlayIntoTheView)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        StackAndDetectors(dlg);
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_nNX = 256;
        ms.m_nNY = 128;
        ms.m_fCellX = 2.56f;
        ms.m_fCellY = 0.64f;
        ms.m_nScanColumns = 100;
        ms.m_nScanRows = 50;
        ms.m_fScanSizeX = 2.0f;
        ms.m_fScanSizeY = 0.5f;
        // The arguments are columns, rows, planes and detectors. The images lie plane by plane
        // with the detectors inside, so plane z of detector d starts at (z x 2 + d) x 5000 floats.
        // Plane 2 of detector 1 gives 5 x 5000 = 25000.
        ASSERT_EQ(dlg.ResizeMSScan(100, 50, 3, 2), 1);
        StorePlanes(dlg, &CMultiSliceParams::m_DetPlanesScan, {0, 5, 10}, dlg.m_ScanSTEM, dlg.m_ScanMS);
        // The wave images are 256 rows high while the grid has 128. The pixel size must come from
        // the grid, 0.64 / 128 = 0.005; dividing by the image height would give 0.0025.
        ASSERT_EQ(dlg.ResizeMSData(256, 256, 4), 1);
        StorePlanes(dlg, &CMultiSliceParams::m_DetPlanesProbe, {0, 3, 6, 9}, dlg.m_WaveSTEM, dlg.m_WaveMS);
        ASSERT_EQ(dlg.ResizeMSPDif(64, 32, 1), 1);
        StorePlanes(dlg, &CMultiSliceParams::m_DetPlanesPDif, {10}, dlg.m_PDifSTEM, dlg.m_PDifMS);
        dlg.UpdateMSResultControls();
        ASSERT_EQ(Entries(dlg, CKorvelDlg::IDC_RESULT_TYPE),
                  (std::vector<std::string>{"Scan image", "Probe intensity (r)", "CBED pattern (k)",
                                            "Precession diffraction"}));
        EXPECT_TRUE(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_SOURCE_PROFILE)->IsWindowEnabled());

        struct Case {
            int type, thickness, detector;
            ptrdiff_t offset;  // of the shown image in its array
            const float* array;
            int nx, ny;
            float sx, sy;
            int block;
            int reciprocal, overlay;
        };
        // The second row asks for plane 9 and detector 9 of the scan and must land on the same
        // image as plane 2 and detector 1. In the CBED rows the start is (4 probe planes + CBED
        // plane) x 65536: plane 3 gives 7 x 65536 = 458752, plane 0 gives 262144. The precession
        // row has one plane, so thickness 4 falls back to offset 0.
        const Case cases[] = {
            {0, 2, 1, 25000, dlg.m_pScanData, 100, 50, 0.02f, 0.01f, 0, 0, 0},
            {0, 9, 9, 25000, dlg.m_pScanData, 100, 50, 0.02f, 0.01f, 0, 0, 0},
            {1, 1, 1, 65536, dlg.m_pWaveData, 256, 256, 0.01f, 0.005f, 1, 0, 0},
            // CBED plane 3 of four: past the four probe planes and three CBED planes.
            {2, 3, 1, 458752, dlg.m_pWaveData, 256, 256, 0.01f, 0.005f, 2, 1, 1},
            // A thickness beyond the last plane shows the last.
            {2, 9, 0, 458752, dlg.m_pWaveData, 256, 256, 0.01f, 0.005f, 2, 1, 1},
            // A choice beyond the snapshot's detectors shows its last, as the detector box does.
            {2, 0, 5, 262144, dlg.m_pWaveData, 256, 256, 0.01f, 0.005f, 2, 1, 1},
            {3, 4, 1, 0, dlg.m_pPDifData, 64, 32, 0.01f, 0.005f, 3, 1, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " thickness " << c.thickness << " detector "
                                            << c.detector);
            dlg.m_Params.m_nResultType = c.type;
            dlg.m_Params.m_nResultThickness = c.thickness;
            dlg.m_Params.m_nDetector = c.detector;
            EXPECT_EQ(dlg.UpdateMSViewContent(), 1);
            CProbeViewDlg& v = dlg.m_ResultView;
            EXPECT_EQ(v.m_pData - c.array, c.offset);
            EXPECT_EQ(v.m_nContent, 1);
            // The view settings come from the main record, one block for each result kind, and not
            // from the snapshots. With all four kinds present the block number equals the type
            // index.
            EXPECT_EQ(v.m_pPVParams, &ms.m_pPVParams[size_t(c.block)]);
            EXPECT_EQ(v.m_pPVParams->m_nDataNX, c.nx);
            EXPECT_EQ(v.m_pPVParams->m_nDataNY, c.ny);
            EXPECT_FLOAT_EQ(v.m_DrawSpec.m_fSamplingX, c.sx);
            EXPECT_FLOAT_EQ(v.m_DrawSpec.m_fSamplingY, c.sy);
            EXPECT_EQ(int(v.m_bReciprocal), c.reciprocal);
            // The detector overlay belongs to the CBED pattern alone. The precession pattern is
            // reciprocal too but must show none.
            EXPECT_EQ(v.m_PictureBox.m_bDetector, c.overlay);
            if (c.overlay) {
                // Red in the control colour order.
                EXPECT_EQ(v.m_PictureBox.m_crDetector, COLORREF(0x0000FF));
                EXPECT_EQ(v.m_PictureBox.m_Detector.m_strName, c.detector == 0 ? "BF" : "ADF");
            }
        }
        // The snapshots carry the pixel sizes the views use.
        EXPECT_FLOAT_EQ(dlg.m_WaveMS.m_fSamplingX, 0.01f);
        EXPECT_FLOAT_EQ(dlg.m_PDifMS.m_fSamplingY, 0.005f);
        // The last row of the table showed the precession result, so the view must now point to
        // that result's own snapshots and not to the main records.
        EXPECT_EQ(dlg.m_ResultView.m_pSTEMParams, &dlg.m_PDifSTEM);
        EXPECT_EQ(dlg.m_ResultView.m_pMSParams, &dlg.m_PDifMS);

        // Snapshots without scan points or grid give pixel size 0, no division by zero.
        dlg.m_ScanMS.m_nScanColumns = 0;
        dlg.m_ScanMS.m_nScanRows = 0;
        dlg.m_Params.m_nResultType = 0;
        dlg.UpdateMSViewContent();
        EXPECT_EQ(dlg.m_ResultView.m_DrawSpec.m_fSamplingX, 0.0f);
        EXPECT_EQ(dlg.m_ResultView.m_DrawSpec.m_fSamplingY, 0.0f);
        // Only the X count is set to zero here and m_nNY still holds 128, yet both pixel sizes
        // must become 0.
        dlg.m_WaveMS.m_nNX = 0;
        dlg.m_Params.m_nResultType = 1;
        dlg.UpdateMSViewContent();
        EXPECT_EQ(dlg.m_ResultView.m_DrawSpec.m_fSamplingX, 0.0f);
        EXPECT_EQ(dlg.m_ResultView.m_DrawSpec.m_fSamplingY, 0.0f);

        // A released array is no longer shown.
        dlg.FreeWaveData();
        EXPECT_EQ(dlg.m_ResultView.m_pData, nullptr);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// Gives the scan and the wave result snapshots with different detector lists and drives the boxes
// as a user would. The detector box must be refilled from the snapshot of the newly chosen type
// each time.
TEST_F(AppTest, ChoosingAResultTypeRebuildsTheDetectorsAndShowsTheImage)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        StackAndDetectors(dlg);
        ASSERT_EQ(dlg.ResizeMSScan(20, 10, 1, 2), 1);
        StorePlanes(dlg, &CMultiSliceParams::m_DetPlanesScan, {10}, dlg.m_ScanSTEM, dlg.m_ScanMS);
        // The scan snapshot is already taken and keeps two detectors; only the wave snapshot
        // stored below sees the shortened list.
        dlg.m_Params.m_STEM.m_Detectors.resize(1);
        ASSERT_EQ(dlg.ResizeMSData(32, 32, 2), 1);
        StorePlanes(dlg, &CMultiSliceParams::m_DetPlanesProbe, {0, 10}, dlg.m_WaveSTEM, dlg.m_WaveMS);
        dlg.UpdateMSResultControls();
        dlg.SyncControls(0);
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_RESULT_TYPE), 0));
        EXPECT_EQ(Entries(dlg, CKorvelDlg::IDC_DETECTOR), (std::vector<std::string>{"BF", "ADF"}));
        EXPECT_EQ(dlg.m_ResultView.m_pData, dlg.m_pScanData);
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_DETECTOR), 1));
        // Detector 1 of the single scan plane: (0 x 2 + 1) x 20 x 10 = 200 floats from the start.
        EXPECT_EQ(dlg.m_ResultView.m_pData, dlg.m_pScanData + 200);
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_RESULT_TYPE), 2));
        EXPECT_EQ(Entries(dlg, CKorvelDlg::IDC_DETECTOR), (std::vector<std::string>{"BF"}));
        EXPECT_EQ(dlg.m_Params.m_nResultType, 2);
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_RESULT_THICKNESS_TEXT), "2.00nm, #9");
        // CBED plane 1 lies behind the two probe planes: (2 + 1) x 32 x 32 floats. Its stored
        // plane is 10, which gives the label 2.00nm, #9.
        EXPECT_EQ(dlg.m_ResultView.m_pData, dlg.m_pWaveData + 3 * 1024);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// The detector box names the detectors of the shown result's own run, as the user named them, where the
// image shows one: a CBED pattern beside a precession result of other detectors. A precession pattern
// belongs to no detector: none is listed, alone (no probe result beside it, whose reset snapshot names
// "Default") or beside a probe result.
TEST_F(AppTest, TheDetectorBoxListsTheShownRunsOwnDetectorsAndNoneForAPrecessionPattern)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        StackAndDetectors(dlg);
        ASSERT_EQ(dlg.ResizeMSPDif(16, 16, 1), 1);
        StorePlanes(dlg, &CMultiSliceParams::m_DetPlanesPDif, {10}, dlg.m_PDifSTEM, dlg.m_PDifMS);
        dlg.UpdateMSResultControls();
        dlg.SyncControls(0);
        // The type index is a position in the present list, not a fixed number. Precession is
        // entry 0 while it stands alone and moves to 2 once the two probe kinds are listed before
        // it.
        EXPECT_EQ(Entries(dlg, CKorvelDlg::IDC_RESULT_TYPE), (std::vector<std::string>{"Precession diffraction"}));
        EXPECT_EQ(Entries(dlg, CKorvelDlg::IDC_DETECTOR), (std::vector<std::string>{}));

        // The change comes after the precession snapshot and before the probe snapshot, so the two
        // results carry different detector names and a box filled from the wrong one would be
        // noticed.
        dlg.m_Params.m_STEM.m_Detectors.resize(1);
        dlg.m_Params.m_STEM.m_Detectors[0].m_strName = "HAADF";
        ASSERT_EQ(dlg.ResizeMSData(16, 16, 1), 1);
        StorePlanes(dlg, &CMultiSliceParams::m_DetPlanesProbe, {10}, dlg.m_WaveSTEM, dlg.m_WaveMS);
        dlg.UpdateMSResultControls();
        dlg.SyncControls(0);
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_RESULT_TYPE), 1));  // "CBED pattern (k)"
        EXPECT_EQ(Entries(dlg, CKorvelDlg::IDC_DETECTOR), (std::vector<std::string>{"HAADF"}));
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_RESULT_TYPE), 2));  // "Precession diffraction"
        EXPECT_EQ(Entries(dlg, CKorvelDlg::IDC_DETECTOR), (std::vector<std::string>{}));
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(AppTest, TheViewsStayDockedTenPixelsBesideTheMainWindow)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        // Measures the gaps from the window rectangles: the result view stands to the right of the
        // main window, the object view to the left, with their top edges level. The object view
        // keeps its place even while it is hidden.
        auto docked = [&] {
            CRect main, result, object;
            dlg.GetWindowRect(&main);
            dlg.m_ResultView.GetWindowRect(&result);
            dlg.m_ObjectView.GetWindowRect(&object);
            EXPECT_EQ(result.left - main.right, 10);
            EXPECT_EQ(result.top, main.top);
            EXPECT_EQ(main.left - object.right, 10);
            EXPECT_EQ(object.top, main.top);
        };
        // The first paint docked them.
        EXPECT_EQ(dlg.m_bFirstPaint, 0);
        docked();
        CRect main;
        dlg.GetWindowRect(&main);
        // The window moves by unequal steps in X and Y with its size unchanged, so views that did
        // not follow, or that swapped the axes, would fail the second check.
        dlg.MoveWindow(main.left + 137, main.top + 41, main.Width(), main.Height());
        docked();
        EXPECT_EQ(dlg.m_ptLastPos, CPoint(main.left + 137, main.top + 41));
        EXPECT_EQ(dlg.DockViews(nullptr), 0);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// Goes through the five quantities of the quick row in both directions: first from the records to
// the edits, then by typed text back to the records. Wrong text must be refused on Enter without
// touching the stored value.
TEST_F(AppTest, QuickParametersShowAndStoreTheirQuantities)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        CSTEMParams& stem = dlg.m_Params.m_STEM;
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        stem.m_nAberrations = 10;
        stem.m_fSourceRadius = 0.04f;
        stem.m_fAperture = 25.0f;
        // A value this small checks the exponent form of the text, 1.234E-06.
        stem.m_afAberrations[1][0] = 0.000001234f;
        ms.m_fTiltX = 1.5f;
        ms.m_fTiltY = -0.25f;
        stem.m_fTiltX = 3.0f;
        stem.m_fTiltY = 12.5f;
        HWND second = Item(dlg, CKorvelDlg::IDC_QUICK_VALUE2);
        struct Shown {
            int index;
            const char* first;
            const char* second;
            bool twoValues;
        };
        // The order changes from two values to one and back, so the second edit has to be shown
        // again as well as hidden. The loop must end with index 0, because the typing below goes
        // to the source size without choosing it again.
        for (const Shown& c : {Shown{4, "3", "12.5", true}, Shown{2, "1.234E-06", "0", false},
                               Shown{3, "1.5", "-0.25", true}, Shown{1, "25", "0", false},
                               Shown{0, "0.04", "0", false}}) {
            SCOPED_TRACE(c.index);
            EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_QUICK_PARAM), c.index));
            EXPECT_EQ(dlg.m_nQuickParam, c.index);
            EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), c.first);
            EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE2), c.second);
            EXPECT_EQ(dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE2)->IsWindowVisible() != 0, c.twoValues);
        }
        // "Source size (HWHM) [nm]": the summary follows every keystroke.
        HWND first = Item(dlg, CKorvelDlg::IDC_QUICK_VALUE1);
        EXPECT_TRUE(UserInput::Type(first, "0.25"));
        EXPECT_FLOAT_EQ(stem.m_fSourceRadius, 0.25f);
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), "0.25");
        EXPECT_NE(dlg.GetDlgItemText(CKorvelDlg::IDC_MICROSCOPE).find("r-source = 0.250 nm"), std::string::npos);
        // A negative size or a letter is named in the status box when Enter ends the typing; the edit keeps
        // the text as typed and the size stays what it held before the typing (not the 0 that "-0" passed on
        // the way).
        const std::string size = "Source size (HWHM) [nm]", sizeRange = "a number between 0 and 100";
        EXPECT_TRUE(UserInput::Type(first, "-0.5"));
        EXPECT_TRUE(UserInput::Key(first, VK_RETURN));
        EXPECT_FLOAT_EQ(stem.m_fSourceRadius, 0.25f);
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), "-0.5");
        EXPECT_EQ(dlg.m_StatusHistory.back(), QuickRowTypingRefusal(size, "-0.5", sizeRange, 0.25f));
        EXPECT_NE(dlg.GetDlgItemText(CKorvelDlg::IDC_MICROSCOPE).find("r-source = 0.250 nm"), std::string::npos);
        EXPECT_TRUE(UserInput::Type(first, "0.25"));
        // Type replaces the text of the edit: the content afterwards is x, not 0.25x.
        EXPECT_TRUE(UserInput::Type(first, "x"));
        EXPECT_TRUE(UserInput::Key(first, VK_RETURN));
        EXPECT_FLOAT_EQ(stem.m_fSourceRadius, 0.25f);
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), "x");
        EXPECT_EQ(dlg.m_StatusHistory.back(), QuickRowTypingRefusal(size, "x", sizeRange, 0.25f));
        // Defocus: one value, the summary's second line.
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_QUICK_PARAM), 2));
        EXPECT_TRUE(UserInput::Type(first, "12.5"));
        EXPECT_FLOAT_EQ(stem.m_afAberrations[1][0], 12.5f);
        EXPECT_NE(dlg.GetDlgItemText(CKorvelDlg::IDC_MICROSCOPE).find("Defocus = 12.50 nm"), std::string::npos);
        // A unit typed after a number makes it no number: named once as it stands when Enter ends the typing,
        // not by its first letter, and the defocus is back at what it held before the typing, not the -3 it
        // passed on the way.
        const size_t lines = dlg.m_StatusHistory.size();
        EXPECT_TRUE(UserInput::Type(first, "-3nm"));
        EXPECT_EQ(dlg.m_StatusHistory.size(), lines);
        EXPECT_TRUE(UserInput::Key(first, VK_RETURN));
        EXPECT_FLOAT_EQ(stem.m_afAberrations[1][0], 12.5f);
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), "-3nm");
        // The history keeps at most ten lines. When it was already full, its length stays at 10
        // and only the last line shows that something was added.
        EXPECT_EQ(dlg.m_StatusHistory.size(), std::min<size_t>(lines + 1, 10));
        EXPECT_EQ(dlg.m_StatusHistory.back(), QuickRowTypingRefusal("Defocus [nm]", "-3nm", "a number between -100000 and 100000", 12.5f));
        EXPECT_NE(dlg.GetDlgItemText(CKorvelDlg::IDC_MICROSCOPE).find("Defocus = 12.50 nm"), std::string::npos);
        // Refusals go to the status lines only; a message box would interrupt the typing.
        EXPECT_TRUE(ui->MessageBoxes().empty());
        // Sample mistilt: both values go to the multislice record.
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_QUICK_PARAM), 3));
        EXPECT_TRUE(UserInput::Type(first, "2"));
        EXPECT_TRUE(UserInput::Type(second, "-1e-1"));
        EXPECT_FLOAT_EQ(ms.m_fTiltX, 2.0f);
        EXPECT_FLOAT_EQ(ms.m_fTiltY, -0.1f);
        // The two tilt pairs live in different records. Typing the sample mistilt must leave the
        // STEM tilt at the 12.5 set at the start.
        EXPECT_EQ(stem.m_fTiltY, 12.5f);
        // Outside the list nothing is shown or stored.
        dlg.m_nQuickParam = 5;
        // The argument gives the direction: 0 brings the record's value into the row, 1 stores the
        // row's texts. Index 5 is one past the last quantity, and both directions return 0.
        EXPECT_EQ(dlg.UpdateQuickParameter(0), 0);
        EXPECT_EQ(dlg.UpdateQuickParameter(1), 0);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// Sets the texts straight in the members, since a user cannot type into the hidden second edit.
// The left-over 99 must not end up in either of the two Y tilts.
TEST_F(AppTest, ASecondValueTypedForAOneValueQuantityStoresOnlyTheFirst)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        dlg.m_Params.m_STEM.m_fAperture = 25.0f;
        dlg.m_nQuickParam = 1;
        dlg.m_strQuickValue1 = "21.5";
        dlg.m_strQuickValue2 = "99";
        const float tiltY = dlg.m_Params.m_STEM.m_fTiltY;
        EXPECT_EQ(dlg.UpdateQuickParameter(1), 1);
        EXPECT_FLOAT_EQ(dlg.m_Params.m_STEM.m_fAperture, 21.5f);
        EXPECT_EQ(dlg.m_Params.m_STEM.m_fTiltY, tiltY);
        EXPECT_EQ(dlg.m_Params.m_MSParams.m_fTiltY, 0.0f);
        EXPECT_FALSE(dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE2)->IsWindowVisible());
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace

namespace {

// Clicks the check box twice. The window, the box and the member m_bShowSampleData must agree
// after the click that shows the view, and the second click must hide it again.
TEST_F(AppTest, TheShowSampleDataCheckShowsAndHidesTheObjectView)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        HWND check = Item(dlg, CKorvelDlg::IDC_SHOW_SAMPLE);
        EXPECT_FALSE(dlg.m_ObjectView.IsWindowVisible());
        EXPECT_TRUE(UserInput::Click(check));
        EXPECT_TRUE(dlg.m_ObjectView.IsWindowVisible());
        EXPECT_EQ(dlg.IsDlgButtonChecked(CKorvelDlg::IDC_SHOW_SAMPLE), 1u);
        EXPECT_EQ(dlg.m_bShowSampleData, 1);
        EXPECT_TRUE(UserInput::Click(check));
        EXPECT_FALSE(dlg.m_ObjectView.IsWindowVisible());
        EXPECT_EQ(dlg.IsDlgButtonChecked(CKorvelDlg::IDC_SHOW_SAMPLE), 0u);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
