// Renders a test card with every primitive of the device context to a PNG, for a person to look at.
// Usage: gfx_testcard [output.png]
#include "platform/gfx/Image.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

void Label(CDC& dc, int x, int y, COLORREF c)
{
    // A colour swatch marks each panel (there is no text output in this layer).
    dc.FillSolidRect(x, y, 6, 6, c);
}

} // namespace

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "testcard.png";
    const int W = 480, H = 320;
    CImage card;
    if (!card.Create(W, -H)) {
        std::fprintf(stderr, "cannot create the image\n");
        return 1;
    }
    CDC* dc = card.GetDC();
    dc->FillSolidRect(0, 0, W, H, RGB(32, 32, 40));

    // Panel 1 (0..160, 0..160): lines in all directions from a centre, solid, and a dotted frame.
    CPen white(PS_SOLID, 1, RGB(255, 255, 255));
    CPen dotted(PS_DOT, 1, RGB(255, 200, 0));
    CPen* oldPen = dc->SelectObject(&white);
    for (int i = 0; i < 24; ++i) {
        const double a = i * 2.0 * std::numbers::pi / 24.0;
        dc->MoveTo(80, 80);
        dc->LineTo(80 + int(std::lround(70 * std::cos(a))), 80 - int(std::lround(70 * std::sin(a))));
    }
    dc->SelectObject(&dotted);
    dc->SetBkMode(TRANSPARENT);
    dc->MoveTo(4, 4);
    dc->LineTo(156, 4);
    dc->LineTo(156, 156);
    dc->SetBkMode(OPAQUE);
    dc->SetBkColor(RGB(0, 0, 160));
    dc->LineTo(4, 156);
    dc->LineTo(4, 4);
    Label(*dc, 8, 8, RGB(255, 255, 255));

    // Panel 2 (160..320, 0..160): polygons, alternate and winding stars, a filled triangle.
    CPen green(PS_SOLID, 1, RGB(0, 255, 0));
    CBrush red(RGB(200, 30, 30));
    dc->SelectObject(&green);
    CBrush* oldBrush = dc->SelectObject(&red);
    const CPoint star1[] = {{200, 10}, {222, 76}, {164, 34}, {236, 34}, {178, 76}};
    dc->SetPolyFillMode(ALTERNATE);
    dc->Polygon(star1, 5);
    const CPoint star2[] = {{280, 10}, {302, 76}, {244, 34}, {316, 34}, {258, 76}};
    dc->SetPolyFillMode(WINDING);
    dc->Polygon(star2, 5);
    dc->SelectStockObject(WHITE_BRUSH);
    const CPoint tri[] = {{170, 150}, {240, 90}, {310, 150}};
    dc->Polygon(tri, 3);
    dc->SelectObject(&red);
    dc->Rectangle(250, 100, 310, 130);
    Label(*dc, 164, 8, RGB(0, 255, 0));

    // Panel 3 (320..480, 0..160): arcs: a circle, an ellipse, a quarter and a detector-like ring segment.
    CPen cyan(PS_SOLID, 1, RGB(0, 255, 255));
    CPen magenta(PS_SOLID, 1, RGB(255, 0, 255));
    dc->SelectObject(&cyan);
    dc->Arc(330, 10, 400, 80, 400, 45, 400, 45);             // whole circle
    dc->Arc(405, 20, 475, 70, 0, 0, 0, 0);                   // whole ellipse
    dc->SelectObject(&magenta);
    dc->Arc(330, 85, 400, 155, 400, 120, 365, 85);           // upper right quarter, counterclockwise
    dc->SetArcDirection(AD_CLOCKWISE);
    dc->Arc(405, 85, 475, 155, 475, 120, 440, 85);           // the other three quarters, clockwise
    dc->SetArcDirection(AD_COUNTERCLOCKWISE);
    // Detector segment between 0 and 90 degrees with its two edges.
    dc->SelectObject(&white);
    dc->Arc(345, 100, 385, 140, 385, 120, 365, 100);
    dc->Arc(355, 110, 375, 130, 385, 120, 365, 100);
    dc->MoveTo(375, 120);
    dc->LineTo(385, 120);
    dc->MoveTo(365, 110);
    dc->LineTo(365, 100);
    Label(*dc, 324, 8, RGB(0, 255, 255));

    // Panel 4 (0..160, 160..320): XOR: a gradient with XOR lines, a marker of four arrowheads, and
    // the same drawn twice on the right half (it must vanish there).
    for (int y = 164; y < 316; ++y)
        for (int x = 4; x < 156; ++x)
            dc->SetPixel(x, y, RGB((x - 4) * 255 / 152, (y - 164) * 255 / 152, 128));
    dc->SetROP2(R2_XORPEN);
    CPen xorPen(PS_SOLID, 1, RGB(255, 255, 255));
    dc->SelectObject(&xorPen);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 8; ++i) {
            dc->MoveTo(84, 170 + i * 18);
            dc->LineTo(152, 180 + i * 16);
        }
        if (pass == 0)
            for (int i = 0; i < 8; ++i) {
                dc->MoveTo(8, 170 + i * 18);
                dc->LineTo(76, 180 + i * 16);
            }
    }
    dc->SetROP2(R2_COPYPEN);
    const int mx = 40, my = 280;
    const COLORREF marker = RGB(255, 255, 255);
    CPen outer(PS_SOLID, 1, marker ^ 0x808080);
    CPen inner(PS_SOLID, 1, marker);
    dc->SelectStockObject(WHITE_BRUSH);
    dc->SelectObject(&outer);
    const CPoint arrowsOuter[4][5] = {
        {{mx + 1, my}, {mx + 3, my - 2}, {mx + 10, my - 2}, {mx + 10, my + 2}, {mx + 3, my + 2}},
        {{mx - 1, my}, {mx - 3, my - 2}, {mx - 10, my - 2}, {mx - 10, my + 2}, {mx - 3, my + 2}},
        {{mx, my + 1}, {mx - 2, my + 3}, {mx - 2, my + 10}, {mx + 2, my + 10}, {mx + 2, my + 3}},
        {{mx, my - 1}, {mx - 2, my - 3}, {mx - 2, my - 10}, {mx + 2, my - 10}, {mx + 2, my - 3}}};
    for (const auto& a : arrowsOuter)
        dc->Polygon(a, 5);
    dc->SelectObject(&inner);
    const CPoint arrowsInner[4][5] = {
        {{mx + 2, my}, {mx + 3, my - 1}, {mx + 8, my - 1}, {mx + 8, my + 1}, {mx + 3, my + 1}},
        {{mx - 2, my}, {mx - 3, my - 1}, {mx - 8, my - 1}, {mx - 8, my + 1}, {mx - 3, my + 1}},
        {{mx, my + 2}, {mx - 1, my + 3}, {mx - 1, my + 8}, {mx + 1, my + 8}, {mx + 1, my + 3}},
        {{mx, my - 2}, {mx - 1, my - 3}, {mx - 1, my - 8}, {mx + 1, my - 8}, {mx + 1, my - 3}}};
    for (const auto& a : arrowsInner)
        dc->Polygon(a, 5);
    // Scan points: pixel colour XOR a mask.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            const int x = 100 + i * 10, y = 250 + j * 10;
            dc->SetPixel(x, y, dc->GetPixel(x, y) ^ RGB(255, 255, 255));
        }
    Label(*dc, 8, 164, RGB(255, 0, 0));

    // Panel 5 (160..320, 160..320): clipping at every edge: a clipped star, circle and lines,
    // with the clip rectangle outlined outside.
    dc->SelectObject(&white);
    dc->SelectStockObject(NULL_BRUSH);
    dc->Rectangle(189, 189, 292, 292);
    dc->IntersectClipRect(190, 190, 291, 291);
    dc->SelectObject(&red);
    dc->SelectObject(&green);
    const CPoint bigStar[] = {{240, 165}, {290, 318}, {160, 222}, {320, 222}, {190, 318}};
    dc->SetPolyFillMode(ALTERNATE);
    dc->Polygon(bigStar, 5);
    dc->SelectObject(&cyan);
    dc->Arc(170, 170, 311, 311, 0, 0, 0, 0);
    dc->SelectObject(&dotted);
    dc->MoveTo(160, 240);
    dc->LineTo(320, 240);
    dc->SelectClipRgn(nullptr);
    Label(*dc, 164, 164, RGB(0, 0, 255));

    // Panel 6 (320..480, 160..320): BitBlt of panel 2 with a source offset, a push-button frame
    // raised and pushed, and a focus rectangle.
    CDC memDC;
    CBitmap mem;
    memDC.CreateCompatibleDC(dc);
    mem.CreateCompatibleBitmap(dc, 70, 70);
    CBitmap* oldBitmap = memDC.SelectObject(&mem);
    memDC.BitBlt(0, 0, 70, 70, dc, 160, 10, SRCCOPY);
    dc->BitBlt(330, 170, 70, 70, &memDC, 0, 0, SRCCOPY);
    memDC.SelectObject(oldBitmap);
    CRect button(410, 170, 470, 200);
    dc->DrawFrameControl(&button, DFC_BUTTON, DFCS_BUTTONPUSH);
    CRect pushed(410, 210, 470, 240);
    dc->DrawFrameControl(&pushed, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
    dc->FillSolidRect(415, 215, 50, 20, RGB(0, 128, 255));
    dc->DrawFocusRect(CRect(407, 207, 473, 243));
    dc->FillSolidRect(330, 250, 140, 60, GetSysColor(COLOR_BTNFACE));
    dc->Draw3dRect(CRect(335, 255, 465, 305), GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    Label(*dc, 324, 164, RGB(255, 255, 0));

    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    card.ReleaseDC();

    const HRESULT hr = card.Save(path, ImageFormatPNG);
    if (FAILED(hr)) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    std::printf("test card written to %s\n", path);
    return 0;
}
