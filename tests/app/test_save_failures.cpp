// Every file the program writes for the user, saved over a previous file of the same name while the
// save fails part-way: the previous file stays byte-identical, nothing temporary is left, the user
// sees the error box (the program's own file-error box), the program goes on; and a save that
// succeeds replaces the file whole.
#include "../support/SaveFailures.h"
#include "../support/TestFiles.h"
#include "../ui/UiFixture.h"

#include "app/KorvelResults.h"
#include "app/ResultExport.h"
#include "display/windows/ProbeViewDlg.h"
#include "params/LogFile.h"
#include "params/MainParams.h"
#include "params/MultiSliceParams.h"
#include "params/ProbeViewParams.h"
#include "params/STEMParams.h"
#include "params/StructureViewParams.h"
#include "platform/ui/FileErrorBox.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::SaveFault;

// Concrete result set for the raw dump rows: status messages get a fixed answer and the data
// folder is a plain string, which the fixture points at its scratch directory before any dump is
// made.
class Results : public CKorvelResults {
public:
    explicit Results(CMainParams& p) : CKorvelResults(p) {}
    int AddStatusMessage(const std::string&) override { return 1; }
    std::string ResultDataFolder() const override { return folder; }
    std::string folder;
};

// Sets up one ready source for each kind of save: a viewer dialog with a picture, results for the
// raw dumps, slices for a series and scan settings for 4D-STEM output. They share the scratch
// directory and one log, so a test needs just a file name and a call to start a save.
class SaveFailureTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        std::string error;
        ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/display.dlg", &error)) << error;
        log.SetPath(scratch.file("Log.txt"));
        params.SetLog(&log);
        // The box's lines go to the same log as the savers' own, so Log.txt can be searched for
        // the bracketed path after a failure.
        fileErrors = std::make_unique<CFileErrorBox>([this](const std::string& line) { log.Write(line); });

        // A viewer with 8 x 4 data.
        ASSERT_TRUE(owner.Create(nullptr, "Owner", WS_POPUP | WS_VISIBLE, CRect(900, 100, 1300, 400), nullptr, 0));
        ASSERT_GT(structureView.Allocate(), 0);
        structureView.SetDefaults();
        view.m_pSVParams = &structureView;
        view.m_nDataNX = 8;
        view.m_nDataNY = 4;
        view.SetZoom(0);
        viewer = std::make_unique<CProbeViewDlg>(&owner);
        viewer->m_pLog = &log;
        viewer->m_nContent = 1;
        viewer->m_pSTEMParams = &params.m_STEM;
        viewer->m_pMSParams = &params.m_MSParams;
        viewer->SetViewParams(&view);
        viewer->SetSampling(0.01f, 0.01f);
        ASSERT_TRUE(viewer->Create(CProbeViewDlg::IDD, &owner));
        viewer->UpdateLayout(TRUE);
        viewer->ShowWindow(SW_SHOW);
        // A ramp from 0 to 31, one value for each of the 8 x 4 pixels. Export() hands out the same
        // array, so the raw viewer save and the raw exports both hold 32 floats.
        for (int i = 0; i < 32; ++i)
            shown.push_back(float(i));
        ASSERT_EQ(viewer->SetBitmap(shown.data()), 1);

        // The raw dumps of an 8 x 4 x 2 precession result.
        CMultiSliceParams& ms = params.m_MSParams;
        // Needed just for sizing the dump buffers below; it is erased once the two series slices
        // stand behind it.
        ms.m_Slices.emplace_back(&log).m_fThickness = 0.2f;
        ms.m_SliceStack.assign(4, 0u);
        // Two detection planes, matching the third argument of ResizeMSPDif(8, 4, 2).
        ms.m_DetPlanesPDif = {2, 4};
        results.SetResultLog(&log);
        results.folder = scratch.path().string() + "/";
        ASSERT_EQ(results.ResizeMSPDif(8, 4, 2), 1);

        // Two slices for a series, 4D-STEM output into the scratch folder.
        for (int k = 0; k < 2; ++k) {
            CSliceParams& slice = ms.m_Slices.emplace_back(&log);
            slice.SetTitle("slice");
            slice.m_fThickness = 0.2f;
            slice.m_fSamplingX = slice.m_fSamplingY = 0.01f;
            ASSERT_TRUE(slice.Allocate(8, 8, 1));
        }
        // Drops the slice made for the dumps. The two allocated 8 x 8 slices remain, so the series
        // has a second file, series_002.sli, for the table to aim at.
        ms.m_Slices.erase(ms.m_Slices.begin());
        ms.m_nNX = ms.m_nNY = 8;
        ms.m_strOutFolder = scratch.path().string() + "/";
        ms.m_strOutName = "scan";
        ms.m_nScanRows = ms.m_nScanColumns = 2;
        // The cell matches the slices: 8 samples of 0.01 each give 0.08.
        ms.m_fCellX = ms.m_fCellY = 0.08f;
        pattern.assign(64, 1.0f);
    }
    void TearDown() override
    {
        // The viewer goes first, while the owner window, the view settings, the log and the
        // parameters it points to are still alive.
        viewer.reset();
        fileErrors.reset();
        UiTest::TearDown();
    }

    void ViewerSave() { ASSERT_TRUE(UserInput::Click(viewer->m_SaveButton.m_hWnd)); }
    // Builds a new exporter for each call, so nothing carries over from a failed save to the next.
    // With one plane and one detector the file name is the title and extension alone, such as
    // result.dat, which the table's names rely on.
    void Export(int format)
    {
        CResultExport e;
        e.m_pExportLog = &log;
        e.m_pData = shown.data();
        e.m_nNX = 8, e.m_nNY = 4, e.m_nNZ = 1, e.m_nNDet = 1;
        e.m_nFormat = format;
        e.m_bImageFormats = 1;
        e.m_PVParams.m_nRangeMode = 1;
        e.m_strFolder = scratch.path().string() + "/";
        e.m_strTitle = "result";
        e.SaveData();
    }
    std::string LogText() const { return testsupport::ReadBytes(scratch.file("Log.txt")); }

    testsupport::ScratchDir scratch;
    CLogFile log;
    CMainParams params;
    std::unique_ptr<CFileErrorBox> fileErrors;
    CWnd owner;
    CProbeViewParams view;
    CStructureViewParams structureView;
    std::unique_ptr<CProbeViewDlg> viewer;
    std::vector<float> shown;
    std::vector<float> pattern;
    // Must stay declared after params: members are built in order of declaration and this one
    // takes params in its constructor.
    Results results{params};
};

TEST_F(SaveFailureTest, AFailedSaveKeepsThePreviousFileAndTellsTheUser)
{
    struct Save {
        const char* what;
        const char* file;
        int viewerType;  // the viewer's file type; 0 for saves without a file dialog
        std::function<void()> save;
        const char* box;  // a part of the error box; null: the file error naming the file
        // Lower bound for the size of the file once a save has succeeded.
        std::uintmax_t minBytes;
    };
    CMultiSliceParams& ms = params.m_MSParams;
    // The sizes follow from the data: raw files hold 32 floats, 128 bytes; MRC adds its 1024-byte
    // header; BMP has 54 header bytes and 4 rows of 8 x 3 = 24 bytes. Where one call writes
    // several files, as the dump and its description, each has its own row, so the fault strikes
    // each in turn.
    const Save saves[] = {
        {"viewer JPEG picture", "picture.jpg", 1, [&] { ViewerSave(); }, nullptr, 100},
        {"viewer PNG picture", "picture.png", 4, [&] { ViewerSave(); }, nullptr, 60},
        {"viewer TIFF annotated", "annotated.tif", 6, [&] { ViewerSave(); }, nullptr,
         60},
        {"viewer BMP annotated", "annotated.bmp", 7, [&] { ViewerSave(); }, nullptr, 60},
        {"viewer raw data", "raw.dat", 9, [&] { ViewerSave(); }, "Failed to save raw data [",
         32 * 4},
        {"export dat", "result.dat", 0, [&] { Export(CResultExport::FormatDat); }, nullptr, 32 * 4},
        {"export 3dt", "result.3dt", 0, [&] { Export(CResultExport::Format3dt); }, nullptr, 32 * 4},
        {"export MRC", "result.mrc", 0, [&] { Export(CResultExport::FormatMrc); }, nullptr, 1024 + 32 * 4},
        {"export PNG", "result.png", 0, [&] { Export(CResultExport::FormatPng); }, nullptr, 60},
        {"export JPEG", "result.jpg", 0, [&] { Export(CResultExport::FormatJpg); }, nullptr, 100},
        {"export TIFF", "result.tif", 0, [&] { Export(CResultExport::FormatTif); }, nullptr, 60},
        {"export BMP", "result.bmp", 0, [&] { Export(CResultExport::FormatBmp); }, nullptr, 54 + 4 * 24},
        {"raw dump", "PDifDump.dat", 0, [&] { results.SaveRawBackup(CKorvelResults::kDumpPDif); }, nullptr, 8 * 4 * 2 * 4},
        {"raw dump description", "PDifDump_info.txt", 0, [&] { results.SaveRawBackup(CKorvelResults::kDumpPDif); },
         nullptr, 100},
        {"slice file", "series_002.sli", 0, [&] { ms.SaveSliceData(scratch.path().string(), "series"); }, nullptr,
         8192 + 8 * 8 * 8},
        {"slice parameter file", "series.slp", 0, [&] { ms.SaveSliceData(scratch.path().string(), "series"); }, nullptr,
         20},
        {"4D-STEM pattern", "scan_0001_0000.dat", 0,
         [&] { ms.SaveScanDiffraction(pattern.data(), {8, 8}, 1, "_0001_0000", 1.0f); }, nullptr, 64 * 4},
        {"4D-STEM average", "scan_avg.dat", 0, [&] { ms.SaveScanDiffraction(pattern.data(), {8, 8}, 1, "_avg", 4.0f); },
         nullptr, 64 * 4},
        {"4D-STEM description", "scan.json", 0, [&] { ms.SaveScanDiffractionMetadata({8, 8}, 1, "1.0", 300.0f); },
         nullptr, 100},
    };
    for (const Save& s : saves) {
        const std::string target = scratch.file(s.file);
        for (SaveFault fault : testsupport::AllSaveFaults()) {
            SCOPED_TRACE(std::string(s.what) + ", " + testsupport::SaveFaultName(fault));
            // The result stays in scope to the end of the pass, so whatever it holds outlasts both
            // the save and the checks.
            const auto faulty = testsupport::ArrangeSaveFault(target, fault);
            if (s.viewerType) {
                // Answers are queued before the save, in the order the viewer asks: file name,
                // then the question about the existing file, then the error box.
                ui->ExpectFileDialog({target}, s.viewerType);
                ui->ExpectMessageBox("This file exists already:\n" + target, IDYES);
            }
            ui->ExpectMessageBox(s.box ? std::string(s.box) : "[" + target + "]", IDOK);
            s.save();
            // Nothing left in the queue means that the error box really appeared.
            EXPECT_EQ(ui->UnusedExpectations(), 0u);
            testsupport::ExpectPreviousKept(target);
            const std::string text = LogText();
            EXPECT_NE(text.find("[" + target + "]"), std::string::npos);
        }
        SCOPED_TRACE(std::string(s.what) + ", succeeding");
        // The program went on: the same save now replaces the file whole, with no box.
        if (s.viewerType) {
            // The question is still expected here, since the failed saves left the previous file
            // in place.
            ui->ExpectFileDialog({target}, s.viewerType);
            ui->ExpectMessageBox("This file exists already:\n" + target, IDYES);
        }
        s.save();
        testsupport::ExpectReplaced(target, s.minBytes);
    }
    EXPECT_TRUE(ui->Failures().empty());
}

TEST_F(SaveFailureTest, AnEncoderFailureKeepsThePreviousPicture)
{
    // Wider than a JPEG can be: the encoder refuses after the temporary file was made.
    CImage wide;
    // JPEG stores the width in 16 bits, so 65535 is the limit and 70000 cannot be written, though
    // the image itself can be created.
    ASSERT_TRUE(wide.Create(70000, 1, 32));
    const std::string target = scratch.file("wide.jpg");
    // PreviousContent derives the bytes from the path, so the same call serves for the comparison
    // after the save.
    testsupport::WriteBytes(target, testsupport::PreviousContent(target));
    ui->ExpectMessageBox("[" + target + "]", IDOK);
    EXPECT_EQ(wide.Save(target, ImageFileType::JPEG), E_FAIL);
    EXPECT_EQ(testsupport::ReadBytes(target), testsupport::PreviousContent(target));
    EXPECT_TRUE(testsupport::TemporaryLeftovers(target).empty());
}

} // namespace
