// The scan-frame overlay of the viewer's picture. BM_ScanFrameOverlay: one overlay over a 768 x 768
// window, scrolled into the middle of a large scan (the cost follows the points in the window, not the
// scan: an 8192 x 8192 frame took 5 s a paint when every point was visited). Arguments: points per side,
// view pixels per point step (x 1/4).
// BM_PicturePaint: the whole paint of a 768 x 768 picture box (the data picture, the overlay, the
// marker), without a frame and with the frames that cost seconds a paint when every point was visited:
// an 8192 x 8192 frame wrapped over itself, densely (frame:1) and with a point per pixel (frame:2), and
// a dense frame fully in view (frame:3). The overlay draws exactly the pixels that hold points: the
// dense frames cost a few milliseconds (each pixel of the view at most once), the frame of a point per
// pixel wrapped 13 times each way some tens (each pixel looks for its point in the copies that reach
// it). On the desktop (backend:1, with its own Xvfb) a paint is also presented to the toolkit, as users
// see it; on the headless backend (backend:0) a paint is one copy of the picture into the window's buffer.
#include "display/DataBitmap.h"
#include "display/windows/PictureBox.h"
#include "display/windows/ScanFrameOverlay.h"
#include "params/DrawingLayout.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/DC.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/headless/HeadlessBackend.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#ifdef KESTRAN_BENCH_DESKTOP
#include "XServer.h"
#include "platform/ui/wx/WxBackend.h"
#endif

namespace {

void BM_ScanFrameOverlay(benchmark::State& state)
{
    const unsigned points = static_cast<unsigned>(state.range(0));
    const float step = static_cast<float>(state.range(1)) / 4.0f;
    CBitmap bitmap;
    CDC dc;
    if (!bitmap.CreateBitmap(768, 768) || !dc.CreateCompatibleDC(nullptr)) {
        state.SkipWithError("no picture");
        return;
    }
    dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 768, 768, RGB(20, 20, 20));
    ScanFrameOverlay f;
    f.m_bDrawPoints = f.m_bDrawFrame = 1;
    f.m_nPointsX = f.m_nPointsY = points;
    f.m_fSizeX = f.m_fSizeY = step * static_cast<float>(points);
    f.m_fRotation = 12.0f;
    f.m_nScaleY = -1;
    f.m_nOffsetY = 767;
    const int view = static_cast<int>(step * static_cast<float>(points)) + 64;
    // Scrolled to the middle of the view, as when the frame is looked at closely.
    const int scroll = view / 2 - 384;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.Draw(&dc, view, view, scroll, -scroll));
    dc.SelectObject(static_cast<CBitmap*>(nullptr));
    state.counters["points"] = double(points) * points;
}

BENCHMARK(BM_ScanFrameOverlay)
    ->Args({1024, 4})
    ->Args({8192, 4})
    ->Args({8192, 1})
    ->Args({8192, 16})
    ->Unit(benchmark::kMillisecond);

enum FrameCase { kNoFrame, kWrapped, kWrappedCoarse, kDenseInView };

// A 768 x 768 data view shown whole in a picture box of its size, as the object view shows a grating.
void BM_PicturePaint(benchmark::State& state)
{
    constexpr int kSide = 768;
    std::unique_ptr<UiBackend> backend;
    if (state.range(1) == 0) {
        backend = std::make_unique<HeadlessBackend>();
    } else {
#ifdef KESTRAN_BENCH_DESKTOP
        std::string why;
        if (!XServer::Start(why) || !WxBackend::Initialise(&why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        backend = std::make_unique<WxBackend>();
#else
        state.SkipWithError("built without the desktop backend");
        return;
#endif
    }
    auto session = std::make_unique<UiSession>(std::move(backend));
    std::string error;
    if (!session->AddDialogTemplates("dialog 790 \"Viewer\" 600 600 caption visible\nend\n", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    CDialog host(790);
    CPictureBox box;
    CDataBitmap picture;
    std::vector<float> data(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            data[size_t(y) * kSide + size_t(x)] = float(std::sin(0.05 * x) * std::cos(0.031 * y));
    picture.m_nRangeMode = 1;
    if (!host.Create(790) || !picture.SetData(data.data(), kSide, kSide, 1.0f) ||
        !box.Create(nullptr, "PictureBox", WS_CHILD | WS_VISIBLE, CRect(0, 0, kSide, kSide), &host, 5003)) {
        state.SkipWithError("no picture box");
        return;
    }
    DrawingSpec drawing;
    CPoint marker(300, 300);
    int viewSize[2] = {kSide, kSide};
    ScanFrameOverlay frame;
    box.m_pDataBitmap = &picture;
    box.m_nPaintMode = 1;
    box.m_pDrawSpec = &drawing;
    box.m_pMarker = &marker;
    box.m_bMarker = 1;
    box.m_pViewSize = viewSize;
    box.m_pScanFrame = &frame;
    frame.m_bDrawFrame = frame.m_bDrawPoints = 1;
    frame.m_nScaleY = -1;
    frame.m_nOffsetY = kSide - 1;
    frame.m_fRotation = 12.0f;
    frame.m_nPointsX = frame.m_nPointsY = 8192;
    frame.m_fOriginX = frame.m_fOriginY = 100.0f;
    switch (FrameCase(state.range(0))) {
    case kNoFrame:
        frame.m_bDrawFrame = frame.m_bDrawPoints = 0;
        break;
    case kWrapped:  // four views wide: wrapped over itself 16 times
        frame.m_fSizeX = frame.m_fSizeY = 4.0f * kSide;
        break;
    case kWrappedCoarse:  // a point per view pixel, eleven views wide
        frame.m_fSizeX = frame.m_fSizeY = 8192.0f;
        break;
    case kDenseInView:  // 8192 x 8192 points on 512 x 512 pixels, inside the view
        frame.m_fSizeX = frame.m_fSizeY = 512.0f;
        break;
    }
    host.ShowWindow(SW_SHOW);
    session->PumpMessages();
    for (auto _ : state) {
        box.Invalidate(FALSE);
        box.UpdateWindow();
    }
    host.DestroyWindow();
    state.counters["points"] = frame.m_bDrawPoints ? double(frame.m_nPointsX) * frame.m_nPointsY : 0.0;
}

BENCHMARK(BM_PicturePaint)
    ->ArgNames({"frame", "backend"})
    ->ArgsProduct({{kNoFrame, kWrapped, kWrappedCoarse, kDenseInView}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
