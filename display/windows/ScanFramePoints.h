// Which pixels of a context the scan points of a frame land on. Several ways find them, each giving
// exactly the pixels that hold at least one point: every point, the points that can land on the
// context, the columns times the rows of an unrotated frame, and each pixel looking for a point that
// lands on it. The paint takes the cheapest that applies; each pixel found is inverted once.
#pragma once

#include "display/windows/ScanFrameOverlay.h"
#include "platform/IntConvert.h"

#include <cstdint>

// The single-precision steps of a scan: point (i, j) lies at (ox + ax i - bx j, oy + ay i + by j) view
// pixels before rounding. Every position is formed by ScanPointAt, so all ways agree.
struct ScanLattice {
    float ox = 0, oy = 0, ax = 0, ay = 0, bx = 0, by = 0;
};

ScanLattice MakeScanLattice(const ScanFrameOverlay& f);

inline void ScanPointAt(const ScanLattice& l, std::int64_t i, std::int64_t j, int& x, int& y)
{
    const float fi = static_cast<float>(i), fj = static_cast<float>(j);
    x = RoundToInt(l.ox + l.ax * fi - l.bx * fj);
    y = RoundToInt(l.oy + l.ay * fi + l.by * fj);
}

enum class ScanPointMethod {
    Automatic,   // the cheapest of the ways below that applies
    EachPoint,   // every point of the scan
    Candidates,  // the points whose position may land on the context
    Separable,   // an unrotated frame: the columns its points take times the rows
    PerPixel,    // each pixel of the context looks for a point that lands on it
};

// Inverts once each pixel of the context's clip box that a scan point lands on, for a view of width x
// height pixels (the wrap period of a periodic frame) scrolled by (sx, sy). False, drawing nothing,
// when the method does not apply to the frame (or the context has no picture).
bool DrawScanPoints(const ScanFrameOverlay& f, CDC& dc, int width, int height, int sx, int sy,
                    ScanPointMethod method = ScanPointMethod::Automatic);
