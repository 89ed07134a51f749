// The scan points and the frame axes of a scan, drawn over a viewer's picture: points by XOR (drawing
// them twice restores the picture), the fast axis solid and the slow axis dotted. Each pixel that holds
// a point is inverted once, however many points land on it, and no other pixel (ScanFramePoints.h).
#pragma once

#include "platform/gfx/DC.h"

struct ScanFrameOverlay {
    unsigned m_nPointsX = 1, m_nPointsY = 1;  // scan columns and rows
    int m_nOffsetX = 0, m_nOffsetY = 0;       // screen position of the frame origin before scrolling
    int m_nScaleX = 1, m_nScaleY = 1;         // frame to screen factors; -1 turns y upward
    float m_fOriginX = 0.0f, m_fOriginY = 0.0f;  // view pixels
    float m_fSizeX = 0.0f, m_fSizeY = 0.0f;      // view pixels
    float m_fRotation = 0.0f;                    // degrees
    COLORREF m_crFrame = RGB(255, 255, 255);
    COLORREF m_crPoints = RGB(255, 255, 255);  // XOR mask
    int m_bDrawFrame = 0;
    int m_bDrawPoints = 0;
    int m_bPeriodic = 1;  // wrap the points into the picture

    // Scan point (i, j) in view pixels; indices are limited to the scan.
    void GetScanPoint(unsigned i, unsigned j, int& x, int& y) const;
    // Draws over the context's picture of a view of width x height pixels scrolled by (sx, sy). A periodic
    // frame shows each point on its copy in the picture, a whole number of picture sizes away, from
    // whichever side of the origin it comes. Only the pixels the context holds are touched. 1, or 0
    // without a context.
    int Draw(CDC* pDC, int width, int height, int sx, int sy) const;
};
