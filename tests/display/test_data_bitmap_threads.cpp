// A calculation thread fills an array while the viewer renders it: both sides go through atomic
// accesses, so a ThreadSanitizer build stays quiet and every picture is a valid one.
#include "display/DataBitmap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(DataBitmapThreads, RendersWhileAnotherThreadWritesTheArray)
{
    constexpr unsigned nx = 64, ny = 48;
    std::vector<float> data(nx * ny, 0.0f);
    std::atomic<bool> stop{false};
    std::atomic<int> sweeps{0};
    std::thread writer([&] {
        for (int sweep = 1; !stop.load(std::memory_order_acquire); ++sweep) {
            for (unsigned i = 0; i < nx * ny; ++i)
                std::atomic_ref<float>(data[i]).store(static_cast<float>(sweep + i % 7), std::memory_order_relaxed);
            sweeps.store(sweep, std::memory_order_release);
        }
    });

    CDataBitmap b;
    b.m_nRangeMode = 1;
    int rendered = 0;
    for (int k = 0; k < 200 || sweeps.load(std::memory_order_acquire) < 3; ++k) {
        for (float zoom : {1.0f, 0.5f, 2.0f}) {
            ASSERT_EQ(b.SetData(data.data(), nx, ny, zoom), 1);
            // Whatever mix of sweeps was read, the values stay within what the writer ever wrote.
            ASSERT_GE(b.m_fMin, 0.0f);
            ASSERT_LE(b.m_fMax, static_cast<float>(sweeps.load(std::memory_order_acquire) + 7));
            ++rendered;
        }
    }
    stop.store(true, std::memory_order_release);
    writer.join();
    EXPECT_GT(rendered, 0);
    EXPECT_GE(sweeps.load(), 3);
}
