// A screenshot of one window on the private X server, saved under the build folder for a look.
#pragma once

#include "XServer.h"

#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

// The window's screen rectangle with a small margin as KESTRAN_BINARY_DIR/name (ImageMagick's import);
// skips the test when import cannot run.
inline void Photograph(WxBackend& wx, HWND hwnd, const std::string& name)
{
    wx.RunUntil([] { return false; }, 400);
    CRect r;
    ASSERT_TRUE(wx.NativeScreenRect(hwnd, r));
    const std::string path = std::string(KESTRAN_BINARY_DIR) + "/" + name;
    std::filesystem::remove(path);
    char crop[64];
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", int(r.Width()) + 16, int(r.Height()) + 40,
                  std::max(0, int(r.left) - 8), std::max(0, int(r.top) - 32));
    const int rc = XServer::Run({"import", "-window", "root", "-crop", crop, "+repage", path}, 30000);
    if (rc < 0)
        GTEST_SKIP() << "ImageMagick import could not run";
    ASSERT_EQ(rc, 0);
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    std::printf("screenshot: %s\n", path.c_str());
}
