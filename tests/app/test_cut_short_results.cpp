// A scan, a probe propagation and a precession run cancelled from the main window on the headless
// backend, through the real slice library and engine: the result the cancel keeps stays, and it is
// named incomplete with the part done wherever it shows: the status box, the results view, the "Save
// Results" dialog, the MRC file and the note written beside the files, and the raw dump's description.
#include "AppFixture.h"
#include "VacuumScan.h"

#include "app/dialogs/SaveResultsDlg.h"
#include "platform/Format.h"
#include "setup/dialogs/MultisliceDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;

struct Kind {
    const char* what;
    int type;
    std::function<void(CMainParams&)> setUp;  // over the vacuum scan of VacuumScan.h
    const char* progress;                     // the progress text before the job's number
    const char* unit;
    const char* noun;   // in the status box
    const char* entry;  // the result type shown after the start
    const char* dump;
};

class CutShortResults : public AppTest {
protected:
    // "Start Calculation ..." and, once the progress text names job `from` or a later one, "Cancel"
    // answered Yes.
    void StartAndCancel(CKorvelDlg& dlg, const std::string& progress, int from)
    {
        bool started = false, ended = false;
        std::function<void()> poll = [&] {
            if (ended)
                return;
            auto* calc = session->m_modalStack.size() == 2
                             ? dynamic_cast<CMultisliceDlg*>(CWnd::FromHandle(session->m_modalStack.back()))
                             : nullptr;
            if (calc) {
                started = true;
                const std::string text = calc->GetDlgItem(CMultisliceDlg::IDC_STATUS)->GetWindowText();
                if (text.rfind(progress, 0) == 0 && std::atoi(text.c_str() + progress.size()) >= from) {
                    ui->ExpectMessageBox("Do you really want to cancel?", IDYES);
                    calc->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ui->Then(poll);
        };
        ui->Then(poll);
        ASSERT_TRUE(UserInput::Click(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->m_hWnd));
        ended = true;
        ASSERT_TRUE(started) << (dlg.m_StatusHistory.empty() ? "" : dlg.m_StatusHistory.back());
    }

    // "Save Results to File ..." as MRC under the title "cut" into out(); returns the dialog's result
    // type field and output log as it opened.
    void SaveAsMrc(CKorvelDlg& dlg, std::string& shownType, std::string& shownOutput)
    {
        dlg.m_Params.m_strSaveFolder = out().string() + "/";
        dlg.m_Params.m_strSaveTitle = "cut";
        dlg.m_Params.m_nSaveFormat = CResultExport::FormatMrc;
        CSaveResultsDlg* save = nullptr;
        ui->Then([&] {
            save = dynamic_cast<CSaveResultsDlg*>(CWnd::FromHandle(session->m_modalStack.back()));
            ASSERT_NE(save, nullptr);
            shownType = State(*save, CSaveResultsDlg::IDC_RESULT_TYPE).text;
            shownOutput = State(*save, CSaveResultsDlg::IDC_OUTPUT).text;
            EXPECT_TRUE(UserInput::Click(Item(*save, CSaveResultsDlg::IDC_WRITE_FILES)));
        });
        ui->Then([&] {
            ASSERT_NE(save, nullptr);
            while (save->m_WaitDlg.m_nStatus < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ui->Advance(CWaitDlg::kTimerPeriod);
        });
        ui->Then([&] {
            ASSERT_NE(save, nullptr);
            EXPECT_EQ(save->m_WaitDlg.m_nStatus, 0);
            EXPECT_TRUE(UserInput::Click(Item(*save, IDOK)));
        });
        EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_SAVE_RESULTS)));
    }

    // Scan pixels the run has written (every vacuum pixel reads the whole probe, none 0).
    static int64_t Written(const CKorvelDlg& dlg)
    {
        const size_t count = size_t(dlg.m_nScanNX) * dlg.m_nScanNY * dlg.m_nScanPlanes * dlg.m_nScanDetectors;
        return std::count_if(dlg.m_pScanData, dlg.m_pScanData + count, [](float v) { return v != 0.0f; });
    }

    fs::path out() const { return scratch.path() / "out"; }
};

TEST_F(CutShortResults, ACancelledRunIsNamedIncompleteWhereverItShows)
{
    // Precession: the tilts of the 64 x 64 grid of 1.28 nm between 2 and 3.5 mrad (at 300 kV one grid
    // frequency lies 1.54 mrad from the next), each many times over.
    const Kind kinds[] = {
        {"scan of 64 x 64 pixels", CalcScanImage,
         [](CMainParams& p) { p.m_MSParams.m_nScanColumns = p.m_MSParams.m_nScanRows = 64; }, "Scan pixel ", "pixels",
         "scan", "Scan image", "ScanDump"},
        {"probe propagation of 100000 repeats", CalcProbePropagation,
         [](CMainParams& p) {
             p.m_MSParams.m_nCalcType = CalcProbePropagation;
             p.m_MSParams.m_nRepeatsPerPixel = 100000;
         },
         "Propagation ", "repeats", "probe propagation", "Probe intensity (r)", "PropDump"},
        {"precession of 100000 jobs", CalcPrecession,
         [](CMainParams& p) {
             p.m_MSParams.m_nCalcType = CalcPrecession;
             p.m_MSParams.m_fPrecessionMin = 2.0f;
             p.m_MSParams.m_fPrecessionMax = 3.5f;
             p.m_MSParams.m_nPrecessionStep = 0;
             p.m_MSParams.m_nRepeatsPerPixel = 100000;
         },
         "Precession tilt ", "tilts", "precession diffraction", "Precession diffraction", "PDifDump"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        fs::remove_all(out());
        fs::create_directories(out());
        CKorvelDlg dlg(Startup());
        InMainWindow(dlg, [&] {
            UseVacuumScan(dlg);
            kind.setUp(dlg.m_Params);
            dlg.SyncControls(0);
            // The jobs of the run, counted from its set-up alone.
            int64_t total = dlg.m_Params.m_MSParams.m_nRepeatsPerPixel;
            if (kind.type == CalcScanImage)
                total = 64 * 64;
            if (kind.type == CalcPrecession) {
                CMultisliceDlg count;
                count.m_pSTEMParams = &dlg.m_Params.m_STEM;
                count.m_pMSParams = &dlg.m_Params.m_MSParams;
                const int64_t tilts = count.CountPrecessionTilts(64, 64, 1.28f, 1.28f);
                ASSERT_GT(tilts, 0);
                total = tilts * ((100000 + tilts - 1) / tilts);
            }
            StartAndCancel(dlg, kind.progress, 20);
            ASSERT_FALSE(HasFatalFailure());

            // The result stays, named with the part done.
            const ResultPart& part = dlg.Part(kind.type);
            EXPECT_EQ(part.end, ResultPart::Cancelled);
            EXPECT_EQ(part.unit, kind.unit);
            EXPECT_EQ(part.total, total);
            EXPECT_GE(part.done, 1);
            EXPECT_LT(part.done, total);
            if (kind.type == CalcScanImage) {
                EXPECT_EQ(Written(dlg), part.done);
            }
            const std::string count = Format("%s %lld of %lld", kind.unit, (long long)part.done, (long long)total);
            const std::string note = "incomplete (calculation cancelled): " + count;

            const auto& history = dlg.m_StatusHistory;
            ASSERT_GE(history.size(), 2u);
            EXPECT_EQ(history[history.size() - 2], " Calculation aborted by user.");
            EXPECT_EQ(history.back(), Format("- the %s result is %s.", kind.noun, note.c_str()));
            for (const std::string& line : history)
                EXPECT_EQ(line.find("finished"), std::string::npos) << line;

            // The results view, under its picture.
            const WndData& field = State(dlg.m_ResultView, CProbeViewDlg::IDC_INFO_NOTE);
            EXPECT_EQ(field.text, "Result " + note);
            EXPECT_TRUE(field.Visible());

            // The raw dump's description.
            const std::string info = testsupport::ReadBytes(DataFolder() + kind.dump + "_info.txt");
            const std::string last = ": - " + note + " done";  // the last line
            ASSERT_GT(info.size(), last.size());
            EXPECT_EQ(info.substr(info.size() - last.size()), last) << info;

            // The save dialog, the MRC file's second label and the note beside the file.
            std::string shownType, shownOutput;
            SaveAsMrc(dlg, shownType, shownOutput);
            EXPECT_EQ(shownType, std::string(kind.entry) + " (incomplete: " + count + ")");
            const std::string said = std::string(kind.entry) + ", " + note;
            EXPECT_EQ(shownOutput, "- initialized: " + said + ". The files say so. Nothing saved yet.");
            const std::string mrc = testsupport::ReadBytes(out() / "cut.mrc");
            ASSERT_GE(mrc.size(), 1024u);
            int32_t labels = 0;
            std::memcpy(&labels, mrc.data() + 220, 4);
            EXPECT_EQ(labels, 2);
            EXPECT_EQ(mrc.substr(224, 14), "KESTRAN DATA  ");
            EXPECT_EQ(mrc.substr(304, said.size()), said);
            EXPECT_EQ(mrc[304 + said.size()], '\0');
            const std::string written = testsupport::ReadBytes(out() / "cut_incomplete.txt");
            EXPECT_NE(written.find("\r\n[cut.mrc] " + said + "\r\n"), std::string::npos) << written;
        });
    }
}

}  // namespace
