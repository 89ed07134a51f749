// "Save Results to File ..." of the main window on the headless backend: the shown result and its
// snapshot reach the save results dialog, files are written, and the choices go back to the set.
#include "AppFixture.h"

#include "app/dialogs/SaveResultsDlg.h"
#include "tests/support/WaitUntil.h"

#include <cstring>

namespace fs = std::filesystem;

namespace {

CSaveResultsDlg* OpenSaveDialog(UiSession& session)
{
    if (session.m_modalStack.size() != 2)
        return nullptr;
    return dynamic_cast<CSaveResultsDlg*>(CWnd::FromHandle(session.m_modalStack.back()));
}

// One 0.2 nm slice stacked ten times, detectors BF and ADF, readouts after 0, 5 and 10 slices.
void ScanResult(CKorvelDlg& dlg)
{
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_Slices.clear();
    ms.m_Slices.emplace_back(&dlg.m_Log).m_fThickness = 0.2f;
    ms.m_SliceStack.assign(10, 0u);
    ms.m_fScanSizeX = 2.0f, ms.m_nScanColumns = 4;
    ms.m_fScanSizeY = 1.5f, ms.m_nScanRows = 3;
    dlg.m_Params.m_STEM.m_Detectors.resize(2);
    dlg.m_Params.m_STEM.m_Detectors[0].m_strName = "BF";
    dlg.m_Params.m_STEM.m_Detectors[1].m_strName = "ADF";
    ASSERT_EQ(dlg.ResizeMSScan(4, 3, 3, 2), 1);
    // The calculation start stores the plane list after the sizing and takes the snapshot again.
    ms.m_DetPlanesScan = {0, 5, 10};
    dlg.m_ScanMS.CopyFrom(ms);
    dlg.m_ScanSTEM = dlg.m_Params.m_STEM;
    for (unsigned i = 0; i < 4 * 3 * 3 * 2; ++i)
        dlg.m_pScanData[i] = float(i);
}

float HeaderFloat(const std::string& file, std::size_t at)
{
    float v = 0;
    if (file.size() >= at + 4)
        std::memcpy(&v, file.data() + at, 4);
    return v;
}

TEST_F(AppTest, SaveResultsHandsTheShownScanToTheDialogAndKeepsTheChoices)
{
    CKorvelDlg dlg(Startup());
    const fs::path out = scratch.path() / "out";
    fs::create_directories(out);
    CSaveResultsDlg* save = nullptr;
    ui->Then([&] {
        ScanResult(dlg);
        dlg.m_Params.m_nResultType = 0;
        dlg.m_Params.m_nResultThickness = 1;
        dlg.m_Params.m_nDetector = 1;
        dlg.m_Params.m_strSaveTitle = "";
        dlg.m_Params.m_strSaveFolder = out.string() + "/";
        dlg.m_Params.m_nSaveFormat = CResultExport::FormatMrc;
        dlg.UpdateMSResultControls();
        dlg.m_Params.m_nResultThickness = 1;  // the chosen plane
        dlg.SyncControls(0);
        EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_SAVE_RESULTS)));
    });
    ui->Then([&] {
        save = OpenSaveDialog(*session);
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->m_pData, dlg.m_pScanData);
        EXPECT_EQ(save->m_nNX, 4);
        EXPECT_EQ(save->m_nNY, 3);
        EXPECT_EQ(save->m_nNZ, 3);
        EXPECT_EQ(save->m_nNDet, 2);
        EXPECT_EQ(save->m_nSelZ, 2);
        EXPECT_EQ(save->m_nSelDet, 2);
        EXPECT_EQ(State(*save, CSaveResultsDlg::IDC_DETECTOR).text, "ADF");
        EXPECT_EQ(save->m_DetectorNames, (std::vector<std::string>{"BF", "ADF"}));
        EXPECT_EQ(State(*save, CSaveResultsDlg::IDC_TITLE).text, "img");
        EXPECT_EQ(save->m_bAllZ, 1);
        EXPECT_FLOAT_EQ(save->m_fSamplingX, 0.5f);
        EXPECT_FLOAT_EQ(save->m_fSamplingY, 0.5f);
        EXPECT_FLOAT_EQ(save->m_fSamplingZ, 1.0f);  // five 0.2 nm slices between readouts
        EXPECT_EQ(State(*save, CSaveResultsDlg::IDC_FORMAT).curSel, CResultExport::FormatMrc);
        EXPECT_TRUE(UserInput::Type(Item(*save, CSaveResultsDlg::IDC_TITLE), "series"));
        EXPECT_TRUE(UserInput::Click(Item(*save, CSaveResultsDlg::IDC_WRITE_FILES)));
    });
    ui->Then([&] {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return save->m_WaitDlg.m_nStatus >= 0; }));
        ui->Advance(CWaitDlg::kTimerPeriod);
    });
    ui->Then([&] {
        EXPECT_EQ(save->m_WaitDlg.m_nStatus, 0);
        EXPECT_TRUE(UserInput::Click(Item(*save, IDOK)));
    });
    ui->Then([&] {
        EXPECT_EQ(session->m_modalStack.size(), 1u);
        EXPECT_EQ(dlg.m_Params.m_strSaveTitle, "series");
        EXPECT_EQ(dlg.m_Params.m_nSaveFormat, CResultExport::FormatMrc);
        EXPECT_EQ(dlg.m_Params.m_strSaveFolder, out.string() + "/");
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    // Detector ADF's three planes: images (z, 1) of the stack; the voxel depth is the readout step in Å.
    const std::string adf = testsupport::ReadBytes(out / "series_ADF.mrc");
    ASSERT_EQ(adf.size(), 1024u + 3u * 12u * 4u);
    EXPECT_EQ(HeaderFloat(adf, 1024), 12.0f);
    EXPECT_EQ(HeaderFloat(adf, 1024 + 12 * 4), 36.0f);
    EXPECT_FLOAT_EQ(HeaderFloat(adf, 48) / 3.0f, 10.0f);
    EXPECT_TRUE(fs::exists(out / "series_BF.mrc"));
}

TEST_F(AppTest, SaveResultsTakesCBEDFromTheDiffractionHalfAndRefusesAnUnknownType)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_nNX = 4, ms.m_nNY = 3, ms.m_fCellX = 0.8f, ms.m_fCellY = 0.9f;
        dlg.m_Params.m_STEM.m_Detectors.resize(2);
        dlg.m_Params.m_STEM.m_Detectors[0].m_strName = "BF";
        dlg.m_Params.m_STEM.m_Detectors[1].m_strName = "HAADF";
        dlg.m_Params.m_STEM.m_nDetectors = 2;
        ASSERT_EQ(dlg.ResizeMSData(4, 3, 2), 1);
        dlg.m_Params.m_nResultType = -1;
        dlg.OnButtonSaveResults();
        EXPECT_EQ(session->m_modalStack.size(), 1u);
        EXPECT_EQ(dlg.m_StatusHistory.back(), "Error: Failed to save data. Unable to determine the result type.");

        dlg.m_Params.m_nResultType = 1;  // "CBED pattern (k)"
        dlg.m_Params.m_nDetector = 1;
        dlg.m_Params.m_strSaveTitle = "cbed";
        dlg.UpdateMSResultControls();
        dlg.m_Params.m_nResultType = 1;
        dlg.SyncControls(0);
        EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_FILE_SAVE_RESULTS));
    });
    ui->Then([&] {
        CSaveResultsDlg* save = OpenSaveDialog(*session);
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->m_strResultType.rfind("CBED", 0), 0u);
        EXPECT_EQ(save->m_pData, dlg.m_pWaveData + 2 * 12);
        EXPECT_EQ(save->m_nNZ, 2);
        EXPECT_EQ(save->m_nNDet, 1);
        // One pattern, not one per detector, and no detector's image: the detector drawn over it in the view
        // (HAADF) is not named, nor a default "Det000".
        EXPECT_EQ(save->m_DetectorNames, std::vector<std::string>{""});
        EXPECT_EQ(State(*save, CSaveResultsDlg::IDC_DETECTOR).text, "");
        EXPECT_FLOAT_EQ(save->m_fSamplingX, 0.2f);
        EXPECT_FLOAT_EQ(save->m_fSamplingY, 0.3f);
        EXPECT_EQ(State(*save, CSaveResultsDlg::IDC_TITLE).text, "cbed");
        EXPECT_TRUE(UserInput::Click(Item(*save, IDOK)));
    });
    ui->Then([&] { dlg.EndDialog(IDCANCEL); });
    dlg.DoModal();
}

} // namespace
