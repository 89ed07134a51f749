// A slice creation aborted part-way on the desktop, on a large screen and at 1024 x 768: "Abort" in the
// wait dialog, then the "Slice Data Setup" page lists the slices it kept as not made, photographed for a
// look; "Insert All" puts them into the sequence, which names them so too.
#include "DesktopSession.h"
#include "SteppingWxBackend.h"

#include "params/LogFile.h"
#include "params/MainParams.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"
#include "sample/SliceLibrary.h"
#include "sample/dialogs/MultisliceOptionsDlg.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

class UnmadeSlicesOnDesktop : public DesktopTestOf<SteppingWxBackend> {
protected:
    explicit UnmadeSlicesOnDesktop(CSize screen = CSize(XServer::kDefaultWidth, XServer::kDefaultHeight))
        : DesktopTestOf({"params.dlg", "sample.dlg"}, screen)
    {
    }
    void TearDown() override
    {
        if (dlg && dlg->m_hWnd)
            dlg->DestroyWindow();
        dlg.reset();
        DesktopTestOf::TearDown();
    }

    // SrTiO3 [001] in two slices of 400 variants on two threads; "Start Slice Creation", and "Abort" once
    // the third grating thread is about to start (it starts only after the click). Then the page.
    void AbortACreationAndLook(const std::string& picture)
    {
        // The program links FFTW itself; this test only through the slice library, whose unloading would
        // take FFTW's process-wide planner with it, out of reach (and reported as a leak).
        static void* const fftw = dlopen("libfftw3f.so.3", RTLD_NOW | RTLD_NODELETE);
        ASSERT_NE(fftw, nullptr) << dlerror();
        ASSERT_EQ(lib.Load(DOVRIN_LIBRARY_PATH, 2), 1);
        ASSERT_EQ(lib.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
        params.m_STEM.m_fHighTension = 300.0f;
        CMultiSliceParams& ms = params.m_MSParams;
        ms.m_strStructureFile = KESTRAN_SOURCE_DIR "/data/SrTiO3.cif";
        ms.m_nNX = ms.m_nNY = 48;
        ms.m_nVariants = 400;
        ms.m_nMaxCPUThreads = ms.m_nCPUThreadsSlc = 2;
        params.m_nSampleSetupTab = 0;
        dlg = std::make_unique<CMultisliceOptionsDlg>();
        dlg->m_pLog = &log;
        dlg->m_pParams = &params;
        dlg->m_pMultiSlice = &lib;
        auto starts = std::make_shared<int>(0);
        auto reached = std::make_shared<std::atomic<bool>>(false);
        CWaitDlg* wait = &dlg->m_WaitDlg;
        dlg->m_BeginThread = [starts, reached, wait](CWinThread::Procedure p, void* arg, int priority, size_t stack) {
            // The first start is the creation's worker, the others its grating threads.
            if (++*starts == 4) {
                *reached = true;
                const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (!wait->m_bAbort.load() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return CWinThread::Begin(p, arg, priority, stack);
        };
        ASSERT_TRUE(dlg->Create(CMultisliceOptionsDlg::IDD));
        dlg->ShowWindow(SW_SHOW);
        CWnd* start = dlg->m_CreatePage.GetDlgItem(CMSSetupCreateSlcDlg::IDC_START);
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(start->m_hWnd); }, 10000));

        wx->steps.push_back([&, reached] {
            ASSERT_TRUE(wx->RunUntil([&] { return reached->load(); }, 60000));
            CWnd* abort = dlg->m_WaitDlg.GetDlgItem(CWaitDlg::IDC_ABORT);
            ASSERT_NE(abort, nullptr);
            EXPECT_TRUE(wx->NativeClick(abort->m_hWnd));
        });
        ASSERT_TRUE(wx->NativeClick(start->m_hWnd));
        ASSERT_TRUE(wx->steps.empty());
        ASSERT_EQ(wx->boxes.size(), 1u);
        EXPECT_EQ(wx->boxes[0], "Failed to create new slice data.");
        ASSERT_EQ(ms.m_Slices.size(), 2u);

        ASSERT_TRUE(wx->NativeSelect(dlg->m_Tab.m_hWnd, 1));
        CMSSetupSetupSlcDlg& page = dlg->m_SetupPage;
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(page.m_SliceList.m_hWnd); }, 10000));
        HWND list = page.m_SliceList.m_hWnd;
        ASSERT_EQ(wx->NativeItemCount(list), 2);
        for (int row = 0; row < 2; ++row) {
            const std::string name = wx->NativeItemText(list, row, 1);
            EXPECT_EQ(name, std::string("[not made: creation aborted] ") + ms.m_Slices[size_t(row)].m_szTitle);
            EXPECT_EQ(wx->NativeItemText(list, row, 2), "400");
        }
        ExpectOnScreenInside(list, dlg->m_hWnd);
        // "Insert All": the sequence names them as not made too.
        ASSERT_TRUE(wx->NativeClick(page.GetDlgItem(CMSSetupSetupSlcDlg::IDC_INSERT_ALL)->m_hWnd));
        HWND sequence = page.m_SequenceList.m_hWnd;
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeItemCount(sequence) == 2; }, 10000));
        for (int row = 0; row < 2; ++row)
            EXPECT_EQ(wx->NativeItemText(sequence, row, 0), "   " + std::to_string(row) + ": ID=" + std::to_string(row) +
                                                                " - [not made: creation aborted] " +
                                                                ms.m_Slices[size_t(row)].m_szTitle);
        Photograph(dlg->m_hWnd, picture);
    }

    CLogFile log;
    CMainParams params;
    CMultiSlice lib;
    std::unique_ptr<CMultisliceOptionsDlg> dlg;
};

class UnmadeSlicesOnSmallDesktop : public UnmadeSlicesOnDesktop {
protected:
    UnmadeSlicesOnSmallDesktop() : UnmadeSlicesOnDesktop(CSize(1024, 768)) {}
};

TEST_F(UnmadeSlicesOnDesktop, TheSliceDataPageShowsTheSlicesOfAnAbortedCreationAsNotMade)
{
    AbortACreationAndLook("sample_wx_unmade_slices.png");
}

TEST_F(UnmadeSlicesOnSmallDesktop, TheSliceDataPageShowsTheSlicesOfAnAbortedCreationAsNotMade)
{
    AbortACreationAndLook("sample_wx_unmade_slices_1024x768.png");
}

}  // namespace
