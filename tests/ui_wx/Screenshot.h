// Screenshots of windows on the private X server, saved under the build folder for a look.
#pragma once

#include "XServer.h"

#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Writes the screen rectangle with a margin (and room for a title bar above it) to path with ImageMagick's
// import. 0 when written, -1 when import could not run, else its failing exit code.
inline int ImportScreenArea(const CRect& r, const std::string& path, int margin = 8)
{
    // A window partly off the screen's top or left edge keeps its right and bottom in the picture.
    const int x0 = std::max(0, int(r.left) - margin), y0 = std::max(0, int(r.top) - margin - 40);
    const int x1 = int(r.right) + margin, y1 = int(r.bottom) + margin;
    char crop[64];
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", x1 - x0, y1 - y0, x0, y0);
    return XServer::Run({"import", "-window", "root", "-crop", crop, "+repage", path}, 30000);
}

// The area that holds all the windows as KESTRAN_BINARY_DIR/name, after the toolkit has painted;
// skips the test when import cannot run.
inline void Photograph(WxBackend& wx, const std::vector<HWND>& windows, const std::string& name)
{
    wx.RunUntil([] { return false; }, 400);
    CRect all;
    for (size_t i = 0; i < windows.size(); ++i) {
        CRect r;
        ASSERT_TRUE(wx.NativeScreenRect(windows[i], r));
        all = i == 0 ? r
                     : CRect(std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                             std::max(all.bottom, r.bottom));
    }
    ASSERT_FALSE(windows.empty());
    const std::string path = std::string(KESTRAN_BINARY_DIR) + "/" + name;
    std::filesystem::remove(path);
    const int rc = ImportScreenArea(all, path);
    if (rc < 0)
        GTEST_SKIP() << "ImageMagick import could not run";
    ASSERT_EQ(rc, 0);
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    std::printf("screenshot: %s\n", path.c_str());
}

inline void Photograph(WxBackend& wx, HWND hwnd, const std::string& name)
{
    Photograph(wx, std::vector<HWND>{hwnd}, name);
}
