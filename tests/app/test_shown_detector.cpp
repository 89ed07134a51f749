// Which detector of a scan the main window shows, on the headless backend: the "Detector:" box, the image
// in the results view, the view's info field and the file "Save Results" writes for the selected detector
// name one and the same detector, after a restart, during and after a run, after a choice, a detector list
// load and a parameter load. The scans go through vacuum with a 15 mrad probe: HAADF (70-200 mrad) sees
// nothing, ADF (10-45 mrad) the part of the probe's disc between 10 and 15 mrad.
#include "AppFixture.h"
#include "DetectorScan.h"

#include "app/dialogs/SaveResultsDlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace detectorscan;

namespace {

// The part of the vacuum scan's probe (15 mrad, 300 kV, 64 x 64 frequencies over 1.28 nm) at or beyond
// `inner` mrad: a count of the grid's frequencies inside the aperture.
double DiscPartBeyond(double inner)
{
    const double lambda = 1.2398419843320025 / std::sqrt((300.0 + 1021.9978999923284) * 300.0);  // nm
    const double step = lambda / 1.28 * 1000.0;  // mrad between neighbouring frequencies
    int disc = 0, beyond = 0;
    for (int y = -32; y < 32; ++y)
        for (int x = -32; x < 32; ++x) {
            const double angle = std::hypot(x, y) * step;
            disc += angle <= 15.0;
            beyond += angle <= 15.0 && angle >= inner;
        }
    return double(beyond) / double(disc);
}

class ShownDetector : public AppTest {
public:
    // What the main window shows of its scan.
    static Shown Look(CKorvelDlg& dlg)
    {
        Shown s;
        if (auto* box = dynamic_cast<CComboBox*>(dlg.GetDlgItem(CKorvelDlg::IDC_DETECTOR)); box && box->GetCurSel() >= 0)
            box->GetLBText(box->GetCurSel(), s.box);
        s.image = ShownImage(dlg);
        s.info = dlg.m_ResultView.m_Info1.GetWindowText();
        return s;
    }

    // The result type the view shows.
    static std::string ShownEntry(const CKorvelDlg& dlg)
    {
        std::string entry;
        if (auto* types = dynamic_cast<CComboBox*>(dlg.GetDlgItem(CKorvelDlg::IDC_RESULT_TYPE));
            types && dlg.m_Params.m_nResultType >= 0 && dlg.m_Params.m_nResultType < types->GetCount())
            types->GetLBText(dlg.m_Params.m_nResultType, entry);
        return entry;
    }

    void SetUpScan(CKorvelDlg& dlg, std::initializer_list<Ring> rings) { UseDetectorScan(dlg, rings, Saved()); }
    std::string Saved() const { return scratch.file("saved"); }

    // "Start Calculation ...": a scan that shows detector `index` by its name while it runs and after it.
    void ScanShowing(CKorvelDlg& dlg, int index)
    {
        Shown during;
        bool seen = false;
        m_watch->onRun = [&](CMultisliceDlg&) {
            during = Look(dlg);
            seen = true;
        };
        ASSERT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_CALCULATE)));
        m_watch->onRun = nullptr;
        ASSERT_EQ(dlg.m_StatusHistory.back().rfind("- calculation finished (", 0), 0u) << dlg.m_StatusHistory.back();
        ExpectScanShowing(dlg, seen, during, Look(dlg), index);
    }

    // "Save Results to File ...", the selected detector alone as raw data under `title`: the dialog names
    // detector `index` and writes its image.
    void ExpectSaved(CKorvelDlg& dlg, const std::string& title, int index)
    {
        std::string named;
        m_save = nullptr;
        ui->Then([this, &named, title] {
            ASSERT_EQ(session->m_modalStack.size(), 2u);
            m_save = dynamic_cast<CSaveResultsDlg*>(CWnd::FromHandle(session->m_modalStack.back()));
            ASSERT_NE(m_save, nullptr);
            named = State(*m_save, CSaveResultsDlg::IDC_DETECTOR).text;
            if (m_save->IsDlgButtonChecked(CSaveResultsDlg::IDC_ALL_DETECTORS)) {
                EXPECT_TRUE(UserInput::Click(Item(*m_save, CSaveResultsDlg::IDC_ALL_DETECTORS)));
            }
            EXPECT_TRUE(UserInput::Type(Item(*m_save, CSaveResultsDlg::IDC_TITLE), title));
            EXPECT_TRUE(UserInput::Click(Item(*m_save, CSaveResultsDlg::IDC_WRITE_FILES)));
        });
        ui->Then([this] {
            ASSERT_NE(m_save, nullptr);
            while (m_save->m_WaitDlg.m_nStatus < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ui->Advance(CWaitDlg::kTimerPeriod);
        });
        ui->Then([this] {
            ASSERT_NE(m_save, nullptr);
            EXPECT_EQ(m_save->m_WaitDlg.m_nStatus, 0);
            EXPECT_TRUE(UserInput::Click(Item(*m_save, IDOK)));
        });
        EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_SAVE_RESULTS)));
        EXPECT_EQ(session->m_modalStack.size(), 1u);
        ExpectSavedFile(dlg, Saved(), title, index, named);
    }

    void LoadDetectorList(CKorvelDlg& dlg, const std::string& file) { LoadDetectorListFile(dlg, file); }
    void SaveParameters(CKorvelDlg& dlg, const std::string& file)
    {
        ui->ExpectFileDialog({file});
        dlg.OnSaveParameters();
    }
    void LoadParameters(CKorvelDlg& dlg, const std::string& file)
    {
        ui->ExpectMessageBox("Current parameter setup will be lost.", IDYES);
        ui->ExpectFileDialog({file});
        dlg.OnLoadParameters();
    }
    static void Choose(CKorvelDlg& dlg, int index)
    {
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_DETECTOR), index));
    }

protected:
    std::unique_ptr<HeadlessBackend> MakeBackend() override
    {
        auto backend = std::make_unique<RunWatching<HeadlessBackend>>();
        m_watch = backend.get();
        return backend;
    }

    RunWatching<HeadlessBackend>* m_watch = nullptr;

private:
    CSaveResultsDlg* m_save = nullptr;
};

// The user's steps of the fault: two detectors, ADF chosen, "File", "Exit", start again and scan. The choice
// comes back with Setup.prm and decides the box, the image, its info and the saved file, during the run too.
TEST_F(ShownDetector, AfterARestartTheChosenDetectorIsShownAndNamedDuringAndAfterTheScan)
{
    {
        CKorvelDlg dlg(Startup());
        ui->Then([&] {
            dlg.KillTimer(CKorvelDlg::kSplashTimer);
            SetUpScan(dlg, {kHAADF, kADF});
            ASSERT_FALSE(HasFatalFailure());
            ScanAndChooseADF(*this, dlg);
            EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_FILE_EXIT));
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
    ASSERT_FALSE(HasFatalFailure());

    CKorvelDlg dlg(Startup());
    InMainWindow(dlg, [&] {
        // The detectors and the scan frame come back from Setup.prm; the slices are made again.
        ASSERT_EQ(dlg.m_Params.m_STEM.m_Detectors.size(), 2u);
        ASSERT_EQ(dlg.m_Params.m_MSParams.m_nScanColumns, kScan);
        AddVacuumSlices(dlg);
        ASSERT_FALSE(HasFatalFailure());
        ScanShowing(dlg, 1);
        ASSERT_FALSE(HasFatalFailure());
        // Independent of the program: ADF takes the part of the uniformly filled disc between 10 and 15 mrad,
        // counted over the grid's frequencies (1 - (10/15)^2 without the grid); HAADF, beyond the grid's
        // reach, sees nothing.
        EXPECT_NEAR(Mean(DumpImage(dlg, 1)), DiscPartBeyond(10.0), 0.005);
        EXPECT_EQ(Mean(DumpImage(dlg, 0)), 0.0);
        ExpectSaved(dlg, "restarted", 1);
        // The window after the save still shows the same.
        ExpectShows(dlg, Look(dlg), 1);
    });
}

// In one session, after a scan that shows ADF: the other detector chosen; a detector list of one detector loaded
// (the shown result keeps its own run's names) and a scan with it; two detectors again (the choice of ADF
// returns); then a parameter file saved with ADF chosen, HAADF chosen, and the file loaded: the window follows
// the file's choice.
TEST_F(ShownDetector, AChoiceADetectorListLoadAndAParameterLoadKeepTheNameWithTheImage)
{
    CKorvelDlg dlg(Startup());
    InMainWindow(dlg, [&] {
        SetUpScan(dlg, {kHAADF, kADF});
        ASSERT_FALSE(HasFatalFailure());
        ScanAndChooseADF(*this, dlg);
        ASSERT_FALSE(HasFatalFailure());
        ChooseLoadListsAndParameters(*this, dlg, scratch.path().string());
    });
}

// A scan started while a CBED pattern of other detectors is shown: during the run the box already lists the
// scan's detectors and names the one whose image the view shows.
TEST_F(ShownDetector, AScanStartedOverAShownCBEDNamesTheScansDetectorDuringTheRun)
{
    CKorvelDlg dlg(Startup());
    InMainWindow(dlg, [&] {
        SetUpScan(dlg, {kBF});
        ASSERT_FALSE(HasFatalFailure());
        // The probe result of an earlier run: BF alone, its CBED pattern shown.
        ASSERT_EQ(dlg.ResizeMSData(64, 64, 1), 1);
        dlg.m_Params.m_nResultType = 1;  // "CBED pattern (k)"
        dlg.m_Params.m_nDetector = 1;
        dlg.UpdateMSResultControls();
        dlg.UpdateMSViewContent();
        dlg.SyncControls(0);
        EXPECT_EQ(Look(dlg).box, "BF");
        EXPECT_EQ(dlg.m_ResultView.m_PictureBox.m_Detector.m_strName, "BF");

        dlg.m_Params.m_STEM.m_Detectors = Detectors({kHAADF, kADF});
        dlg.m_Params.m_STEM.m_nDetectors = 2;
        ScanShowing(dlg, 1);
    });
}

// Every stored choice, also one beyond the shown result's detectors or below 0 (as an older Setup.prm may
// hold), for a scan of two detectors and a CBED pattern of one: the box and the view's image or outline name
// one detector, and so does the save dialog for the scan, after the controls are filled and after a
// handler's round of the controls.
TEST_F(ShownDetector, EveryStoredChoiceShowsOneDetectorInTheBoxTheViewAndTheSaveDialog)
{
    CKorvelDlg dlg(Startup());
    InMainWindow(dlg, [&] {
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_nNX = ms.m_nNY = 8;
        ms.m_fCellX = ms.m_fCellY = 1.0f;
        ms.m_nScanColumns = ms.m_nScanRows = 4;
        dlg.m_Params.m_STEM.m_Detectors = Detectors({kHAADF, kADF});
        dlg.m_Params.m_STEM.m_nDetectors = 2;
        ASSERT_EQ(dlg.ResizeMSScan(4, 4, 1, 2), 1);
        dlg.m_Params.m_STEM.m_Detectors = Detectors({kBF});
        dlg.m_Params.m_STEM.m_nDetectors = 1;
        ASSERT_EQ(dlg.ResizeMSData(8, 8, 1), 1);
        dlg.UpdateMSResultControls();

        struct Case {
            int stored;
            int type;   // 0 "Scan image", 2 "CBED pattern (k)"
            int shown;  // the detector every part names
        };
        const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {7, 0, 1}, {-1, 0, 0},
                              {0, 2, 0}, {1, 2, 0}, {-1, 2, 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", result type " << c.type);
            dlg.m_Params.m_nDetector = c.stored;
            dlg.m_Params.m_nResultType = c.type;
            dlg.UpdateMSResultControls();
            dlg.UpdateMSViewContent();
            dlg.SyncControls(0);
            const CSTEMParams& stem = c.type == 0 ? dlg.m_ScanSTEM : dlg.m_WaveSTEM;
            const std::string name = stem.m_Detectors[size_t(c.shown)].m_strName;
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round == 0 ? "filled" : "after a handler's round");
                const Shown s = Look(dlg);
                EXPECT_EQ(s.box, name);
                if (c.type == 0) {
                    EXPECT_EQ(s.image, c.shown);
                } else {
                    EXPECT_EQ(dlg.m_ResultView.m_PictureBox.m_bDetector, 1);
                    EXPECT_EQ(dlg.m_ResultView.m_PictureBox.m_Detector.m_strName, name);
                }
                std::string named;
                ui->Then([&] {
                    auto* save = dynamic_cast<CSaveResultsDlg*>(CWnd::FromHandle(session->m_modalStack.back()));
                    ASSERT_NE(save, nullptr);
                    named = State(*save, CSaveResultsDlg::IDC_DETECTOR).text;
                    EXPECT_TRUE(UserInput::Click(Item(*save, IDOK)));
                });
                EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_SAVE_RESULTS)));
                // A CBED pattern is saved as no detector's image: the outline is the view's alone.
                EXPECT_EQ(named, c.type == 0 ? name : "");
                // A handler reads the controls and writes them back.
                dlg.SyncControls(1);
                dlg.UpdateMSViewContent();
                dlg.SyncControls(0);
            }
        }
    });
}

// What "Detector:" lists and names, and what the save dialog's detector field reads, for each kind of
// result and without one: a scan image names the chosen one of its detectors, a CBED pattern the one drawn
// over it (the save dialog none: the pattern is no detector's image); a probe intensity and a precession
// pattern belong to no detector, and no result names none.
TEST_F(ShownDetector, EachResultKindNamesTheDetectorItShowsOrNone)
{
    CKorvelDlg dlg(Startup());
    InMainWindow(dlg, [&] {
        const auto entries = [&] {
            std::vector<std::string> names;
            auto* box = dynamic_cast<CComboBox*>(dlg.GetDlgItem(CKorvelDlg::IDC_DETECTOR));
            for (int i = 0; box && i < box->GetCount(); ++i) {
                std::string name;
                box->GetLBText(i, name);
                names.push_back(name);
            }
            return names;
        };
        dlg.m_Params.m_nDetector = 1;
        // No result: the records' own detector, "Default" of a fresh start, is no result's.
        dlg.UpdateMSResultControls();
        dlg.SyncControls(0);
        EXPECT_EQ(entries(), std::vector<std::string>{});
        EXPECT_EQ(Look(dlg).box, "");
        EXPECT_EQ(dlg.ShownDetector(), -1);

        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_nNX = ms.m_nNY = 8;
        ms.m_fCellX = ms.m_fCellY = 1.0f;
        ms.m_nScanColumns = ms.m_nScanRows = 4;
        ms.m_fScanSizeX = ms.m_fScanSizeY = 0.4f;
        // Each result with the detectors its run had, as a run's snapshot keeps them.
        const auto detectors = [&](std::initializer_list<Ring> rings) {
            dlg.m_Params.m_STEM.m_Detectors = Detectors(rings);
            dlg.m_Params.m_STEM.m_nDetectors = int(rings.size());
        };
        detectors({kHAADF, kADF});
        ASSERT_EQ(dlg.ResizeMSScan(4, 4, 1, 2), 1);
        detectors({kBF, kADF});
        ASSERT_EQ(dlg.ResizeMSData(8, 8, 1), 1);
        detectors({kHAADF});
        ASSERT_EQ(dlg.ResizeMSPDif(8, 8, 1), 1);
        dlg.UpdateMSResultControls();

        struct Case {
            const char* entry;  // the result type shown
            std::vector<std::string> listed;
            const char* box;    // "Detector:"
            bool outline;       // drawn over the view's image
            const char* saved;  // the save dialog's detector field
            const char* count;  // and its number of detectors
        };
        const Case cases[] = {
            {"Scan image", {"HAADF", "ADF"}, "ADF", false, "ADF", "2"},
            {"Probe intensity (r)", {}, "", false, "", "1"},
            {"CBED pattern (k)", {"BF", "ADF"}, "ADF", true, "", "1"},
            {"Precession diffraction", {}, "", false, "", "1"},
        };
        for (int type = 0; type < int(std::size(cases)); ++type) {
            const Case& c = cases[type];
            SCOPED_TRACE(c.entry);
            ASSERT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_RESULT_TYPE), type));
            ASSERT_EQ(ShownEntry(dlg), c.entry);
            EXPECT_EQ(entries(), c.listed);
            EXPECT_EQ(Look(dlg).box, c.box);
            EXPECT_EQ(dlg.m_ResultView.m_PictureBox.m_bDetector, c.outline ? 1 : 0);
            if (c.outline) {
                EXPECT_EQ(dlg.m_ResultView.m_PictureBox.m_Detector.m_strName, c.box);
            }
            std::string named = "(not opened)", count;
            ui->Then([&] {
                auto* save = dynamic_cast<CSaveResultsDlg*>(CWnd::FromHandle(session->m_modalStack.back()));
                ASSERT_NE(save, nullptr);
                named = State(*save, CSaveResultsDlg::IDC_DETECTOR).text;
                count = State(*save, CSaveResultsDlg::IDC_NDET).text;
                EXPECT_TRUE(UserInput::Click(Item(*save, IDOK)));
            });
            EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_SAVE_RESULTS)));
            EXPECT_EQ(named, c.saved);
            EXPECT_EQ(count, c.count);
        }
        // The choice itself stays for a result that shows detectors again.
        EXPECT_EQ(dlg.m_Params.m_nDetector, 1);
    });
}

// What the results group names while a run goes on: "Sample Thickness:" names the plane the view shows of
// the run's own result, not the previous result's, and "Detector:" the detector of the image shown. The
// slices are 0.2 nm of vacuum each; the view shows a fresh run's last plane.
TEST_F(ShownDetector, DuringARunTheResultsGroupNamesThePlaneAndTheDetectorShown)
{
    struct Run {
        const char* what;
        int type;
        int slices, period;  // the object and its readout period
        const char* entry;   // the result type shown
        const char* plane;   // "Sample Thickness:" of the last plane: its thickness and last slice
        const char* box;     // "Detector:"
    };
    const Run runs[] = {
        {"a scan through two slices", CalcScanImage, 2, 0, "Scan image", "0.40nm, #1", "ADF"},
        {"a scan through five slices read out every second", CalcScanImage, 5, 2, "Scan image", "1.00nm, #4", "ADF"},
        {"a probe propagation through three slices", CalcProbePropagation, 3, 0, "Probe intensity (r)",
         "0.60nm, #2", ""},
        {"a probe propagation through four slices read out every third", CalcProbePropagation, 4, 3,
         "Probe intensity (r)", "0.80nm, #3", ""},
    };
    CKorvelDlg dlg(Startup());
    InMainWindow(dlg, [&] {
        UseVacuumScan(dlg);
        ASSERT_FALSE(HasFatalFailure());
        dlg.m_Params.m_STEM.m_Detectors = Detectors({kADF});
        dlg.m_Params.m_STEM.m_nDetectors = 1;
        dlg.m_Params.m_bWarnSampling = 0;  // ADF reaches beyond what the grid carries
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        for (const Run& r : runs) {
            SCOPED_TRACE(r.what);
            ms.m_nCalcType = r.type;
            StackVacuumSlices(dlg, r.slices, r.period);
            struct {
                std::string entry, plane, box;
                const float* image = nullptr;
                const float* last = nullptr;  // the last plane of the run's result
            } during;
            bool seen = false;
            m_watch->onRun = [&](CMultisliceDlg&) {
                seen = true;
                during.entry = ShownEntry(dlg);
                during.plane = dlg.GetDlgItemText(CKorvelDlg::IDC_RESULT_THICKNESS_TEXT);
                during.box = Look(dlg).box;
                during.image = dlg.m_ResultView.m_pData;
                during.last = r.type == CalcScanImage
                                  ? dlg.GetScanImage(dlg.m_nScanPlanes - 1, 0)
                                  : dlg.m_pWaveData + size_t(dlg.m_nWaveNX) * dlg.m_nWaveNY * (dlg.m_nWavePlanes - 1);
            };
            dlg.m_StatusHistory.clear();
            ASSERT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_CALCULATE)));
            m_watch->onRun = nullptr;
            ASSERT_TRUE(seen) << "the calculation's window did not open";
            ASSERT_EQ(dlg.m_StatusHistory.back().rfind("- calculation finished (", 0), 0u) << dlg.m_StatusHistory.back();
            EXPECT_EQ(during.entry, r.entry);
            EXPECT_EQ(during.image, during.last) << "the view shows another plane";
            EXPECT_EQ(during.plane, r.plane);
            EXPECT_EQ(during.box, r.box);
            // And after the run.
            EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_RESULT_THICKNESS_TEXT), r.plane);
            EXPECT_EQ(Look(dlg).box, r.box);
        }
    });
}

}  // namespace
