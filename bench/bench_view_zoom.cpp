// The viewer's answer to a user at 1:1, 8:1 and 16:1 of a 512 x 512 array (a CBED pattern: content
// data) and of the sample's structure over 512 x 512 pixels (content structure), on an 800 x 600 screen
// where the picture is 400 x 400 and scrolls at every zoom. Each figure is meant to stay within twice
// its 1:1 figure: the viewer makes only the part of the picture in view (before, a zoom step to 16:1 of
// the structure took 2.2 to 4 s and every refresh tick made the whole zoomed picture again).
// BM_ZoomStep: one step up into the zoom (from the zoom below), the picture shown.
// BM_ScrollStep: one line of the vertical bar, the picture shown.
// BM_TimerTick: a refresh tick after a setting changed (changed:1; the picture made and shown) and
// with nothing changed (changed:0; the values looked at, nothing made).
// BM_CloseClick (desktop only): the options window open over the zoomed view and its timer running, the
// time from a user's click on "Close" (through the X server) to its handling.
#include "display/windows/ProbeViewDlg.h"
#include "params/MultiSliceParams.h"
#include "params/ProbeViewParams.h"
#include "params/STEMParams.h"
#include "params/StructureViewParams.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/support/ViewerSamples.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#ifdef KESTRAN_BENCH_DESKTOP
#include "LoopUntil.h"
#include "UserClick.h"
#include "XServer.h"
#include "platform/ui/wx/WxBackend.h"
#endif

namespace {

constexpr int kSide = testsupport::kViewerSide;

// A session on the chosen backend with a viewer of the chosen content at a zoom step; null (and the
// state skipped) when the backend cannot start.
class Viewer {
public:
    Viewer(benchmark::State& state, int content, int step, bool desktop)
    {
        std::unique_ptr<UiBackend> backend;
        if (!desktop) {
            auto headless = std::make_unique<HeadlessBackend>();
            headless->SetDesktopSize(CSize(800, 600));
            backend = std::move(headless);
        } else {
#ifdef KESTRAN_BENCH_DESKTOP
            std::string why;
            if (!XServer::Start(why, 800, 600) || !WxBackend::Initialise(&why)) {
                state.SkipWithError(why.c_str());
                return;
            }
            auto wx = std::make_unique<WxBackend>();
            m_wx = wx.get();
            backend = std::move(wx);
#else
            state.SkipWithError("built without the desktop backend");
            return;
#endif
        }
        session = std::make_unique<UiSession>(std::move(backend));
        std::string error;
        if (!session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/display.dlg", &error)) {
            state.SkipWithError(error.c_str());
            session.reset();
            return;
        }
        owner.Create(nullptr, "Owner", WS_POPUP | WS_VISIBLE, CRect(700, 500, 780, 580), nullptr, 0);
        structureView.Allocate();
        structureView.SetDefaults();
        view.m_pSVParams = &structureView;
        view.m_nDataNX = view.m_nDataNY = kSide;
        view.m_nRangeMode = 1;
        view.SetZoom(0);
        testsupport::SrTiO3Slices(ms);
        data = testsupport::CbedPattern();
        viewer = std::make_unique<CProbeViewDlg>(&owner);
        viewer->m_bZoomControls = 1;
        viewer->m_nContent = content;
        viewer->m_pSTEMParams = &stem;
        viewer->m_pMSParams = &ms;
        viewer->SetViewParams(&view);
        viewer->SetSampling(0.3905f / 32, 0.3905f / 32);
        viewer->Create(CProbeViewDlg::IDD, &owner);
        viewer->MoveWindow(0, 0, 100, 100, FALSE);
        viewer->UpdateLayout(TRUE);
        if (content == 0)
            viewer->PrepareObjectStructure();
        viewer->SetBitmap(content == 1 ? data.data() : nullptr);
        viewer->ShowWindow(SW_SHOW);
        Settle();
        for (int s = 0; s < step; ++s)
            Zoom(true);
        Settle();
    }
    ~Viewer()
    {
        if (viewer && viewer->m_hWnd)
            viewer->DestroyWindow();
        viewer.reset();
        if (owner.m_hWnd)
            owner.DestroyWindow();
        session.reset();
    }
    explicit operator bool() const { return session != nullptr; }

    void Zoom(bool up) { UserInput::Spin(viewer->m_ZoomSpin.m_hWnd, up); }
    void Scroll(UINT code) { UserInput::Scroll(viewer->m_VScroll.m_hWnd, code, 0); }
    // What the user sees after a step: the picture box painted (and presented on the desktop).
    void Show() { viewer->m_PictureBox.UpdateWindow(); }
    void Settle()
    {
#ifdef KESTRAN_BENCH_DESKTOP
        if (m_wx) {
            LoopUntil(*session, viewer->m_hWnd, [] { return false; }, 200);
            return;
        }
#endif
        session->PumpMessages();
    }

#ifdef KESTRAN_BENCH_DESKTOP
    WxBackend* m_wx = nullptr;
#endif
    std::unique_ptr<UiSession> session;
    CWnd owner;
    CStructureViewParams structureView;
    CProbeViewParams view;
    CSTEMParams stem;
    CMultiSliceParams ms;
    std::vector<float> data;
    std::unique_ptr<CProbeViewDlg> viewer;
};

void BM_ZoomStep(benchmark::State& state)
{
    const int content = int(state.range(0)), step = int(state.range(1));
    Viewer v(state, content, step - 1, state.range(2) != 0);
    if (!v)
        return;
    for (auto _ : state) {
        v.Zoom(true);
        v.Show();
        state.PauseTiming();
        v.Zoom(false);
        v.Show();
        state.ResumeTiming();
    }
}

void BM_ScrollStep(benchmark::State& state)
{
    const int content = int(state.range(0)), step = int(state.range(1));
    Viewer v(state, content, step, state.range(2) != 0);
    if (!v)
        return;
    v.Scroll(SB_TOP);
    v.Show();
    bool down = true;
    for (auto _ : state) {
        v.Scroll(down ? SB_LINEDOWN : SB_LINEUP);
        v.Show();
        down = !down;
    }
}

void BM_TimerTick(benchmark::State& state)
{
    const int content = int(state.range(0)), step = int(state.range(1));
    const bool changed = state.range(3) != 0;
    Viewer v(state, content, step, state.range(2) != 0);
    if (!v)
        return;
    v.viewer->StartRefreshTimer(100);
    int flip = 0;
    for (auto _ : state) {
        if (changed) {
            // An edit in the options window.
            if (content == 1)
                v.view.m_nPalette = 1 + (++flip & 1);
            else
                v.structureView.m_nBackColor = (++flip & 1) ? 0xFF000000u : 0xFF101010u;
        }
        ::SendMessage(v.viewer->m_hWnd, WM_TIMER, CProbeViewDlg::kRefreshTimer, 0);
        v.Show();
    }
    v.viewer->StopRefreshTimer();
}

#ifdef KESTRAN_BENCH_DESKTOP
void BM_CloseClick(benchmark::State& state)
{
    const int content = int(state.range(0)), step = int(state.range(1));
    Viewer v(state, content, step, true);
    if (!v)
        return;
    CKVDialog& options = content == 1 ? static_cast<CKVDialog&>(v.viewer->m_OptionsDlg)
                                      : static_cast<CKVDialog&>(v.viewer->m_StructureOptionsDlg);
    const HWND window = v.viewer->m_hWnd;
    for (auto _ : state) {
        UserInput::Click(v.viewer->m_OptionsButton.m_hWnd);
        LoopUntil(*v.session, window, [&] { return v.m_wx->NativeShown(options.m_hWnd); }, 5000);
        LoopUntil(*v.session, window, [] { return false; }, 300);
        std::string why;
        if (!UserClick(v.m_wx, options.GetDlgItem(IDOK)->m_hWnd, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        const auto clicked = std::chrono::steady_clock::now();
        if (!LoopUntil(*v.session, window, [&] { return !options.IsWindowVisible(); }, 30000)) {
            state.SkipWithError("\"Close\" was not handled within 30 s");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count());
    }
}
BENCHMARK(BM_CloseClick)
    ->ArgNames({"content", "zoom"})
    ->Args({1, 0})
    ->Args({1, 3})
    ->Args({0, 0})
    ->Args({0, 4})
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_ZoomStep)
    ->ArgNames({"content", "zoom", "backend"})
    ->ArgsProduct({{1, 0}, {0, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStep)
    ->ArgNames({"content", "zoom", "backend"})
    ->ArgsProduct({{1, 0}, {0, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerTick)
    ->ArgNames({"content", "zoom", "backend", "changed"})
    ->ArgsProduct({{1, 0}, {0, 3, 4}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
