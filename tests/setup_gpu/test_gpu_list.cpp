// The preferences' GPU list on the host emulation: each device is listed with its own memory size.
#include "engine/gpu/emu/DeviceEmu.h"
#include "setup/dialogs/PreferencesDlg.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

class GpuList : public testing::Test {
protected:
    void SetUp() override { kdevemu::Reset(); }
    void TearDown() override { kdevemu::Reset(); }
};

TEST_F(GpuList, EachDeviceIsListedWithItsOwnMemory)
{
    constexpr uint64_t GiB = 1ull << 30;
    // The current device's memory query answers 8 GiB, so a list built from it would show 8 GB twice.
    kdevemu::Reset(8 * GiB);
    kdevemu::SetDeviceCount(2);
    kdev::DeviceProps small = kdevemu::Props();
    std::snprintf(small.name, sizeof small.name, "%s", "Emulated A");
    small.totalGlobalMem = 8 * GiB;
    kdev::DeviceProps large = small;
    std::snprintf(large.name, sizeof large.name, "%s", "Emulated B");
    large.major = 9;
    large.minor = 0;
    large.totalGlobalMem = 24 * GiB;
    kdevemu::SetDeviceProps(0, small);
    kdevemu::SetDeviceProps(1, large);

    const std::vector<GpuDeviceInfo> devices = CPreferencesDlg::ListCudaDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].totalMemory, 8 * GiB);
    EXPECT_EQ(devices[1].totalMemory, 24 * GiB);
    EXPECT_EQ(CPreferencesDlg::FormatGpuEntry(devices[0]), "Emulated A  8GB (compute class 8.6)");
    EXPECT_EQ(CPreferencesDlg::FormatGpuEntry(devices[1]), "Emulated B  24GB (compute class 9.0)");
}

} // namespace
