// A calculation thread fills the shown array while the viewer's refresh timer renders it, reads it out
// and saves it: every access on both sides is atomic, so a ThreadSanitizer build stays quiet.
#include "ProbeViewFixture.h"

#include "platform/Format.h"

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

TEST_F(ProbeViewTest, TicksRenderReadAndSaveWhileAWriterFillsTheArray)
{
    constexpr int nx = 96, ny = 64;
    std::vector<float> data(size_t(nx) * ny, 0.0f);
    Open(nx, ny);
    view.m_nInfoBar = 2;
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    ASSERT_EQ(viewer->StartRefreshTimer(200), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> sweeps{0};
    std::thread writer([&] {
        for (int sweep = 1; !stop.load(std::memory_order_acquire); ++sweep) {
            for (size_t i = 0; i < data.size(); ++i)
                std::atomic_ref<float>(data[i]).store(static_cast<float>(sweep), std::memory_order_relaxed);
            sweeps.store(sweep, std::memory_order_release);
        }
    });
    int ticks = 0;
    while (ticks < 40 || sweeps.load(std::memory_order_acquire) < 3) {
        Tick(200);
        ++ticks;
        // Whatever mix of sweeps a picture shows, it never shows more than was written.
        ASSERT_LE(viewer->m_DataBitmap.m_fMax, static_cast<float>(sweeps.load(std::memory_order_acquire) + 1));
        float x = 0, y = 0, value = -1;
        ASSERT_EQ(viewer->GetDataValueAt(CPoint(ticks % nx, 5), x, y, value), 1);
        ASSERT_GE(value, 0.0f);
        if (ticks == 20) {
            ui->ExpectFileDialog({scratch.file("running.dat")}, 9);
            ASSERT_TRUE(UserInput::Click(viewer->m_SaveButton.m_hWnd));
        }
    }
    stop.store(true, std::memory_order_release);
    writer.join();
    EXPECT_EQ(std::filesystem::file_size(scratch.file("running.dat")), data.size() * sizeof(float));

    // After the run the last tick shows the finished array.
    Tick(200);
    const float last = static_cast<float>(sweeps.load());
    EXPECT_EQ(viewer->m_DataBitmap.m_fMin, last);
    EXPECT_EQ(viewer->m_DataBitmap.m_fMax, last);
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_2), Format("Max: %.4g", double(last)));
    viewer->StopRefreshTimer();
}

}  // namespace
