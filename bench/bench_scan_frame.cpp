// One paint of the scan-frame overlay over a 768 x 768 window, for scans up to 8192 x 8192 points: the
// cost follows the points in the window, not the scan (an 8192 x 8192 frame took 5 s a paint when every
// point was visited). Arguments: points per side, view pixels per point step (x 1/4).
#include "display/windows/ScanFrameOverlay.h"

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/DC.h"

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
