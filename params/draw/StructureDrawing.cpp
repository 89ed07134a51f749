// Drawing of a projected structure's atom sites into its own image: discs split by occupancy,
// soft edges and a border ring, mixed in through the structure's blend table.
#include "params/AlphaBlendTable.h"
#include "params/StructureParams.h"
#include "params/StructureViewParams.h"
#include "platform/gfx/Bitmap.h"

#include <algorithm>
#include <cmath>

// The record limits its image without the graphics layer; both limits must stay one.
static_assert(CStructureParams::MaxImagePixels == CBitmap::kMaxPixels);

namespace {

// Transparency of an edge weight e (0 keeps the colour's own, 1 invisible), rounded half up.
uint32_t EdgeTransparency(uint32_t color, double e)
{
    const double t0 = static_cast<double>(color >> 24);
    return static_cast<uint32_t>(static_cast<int>((255.0 - t0) * e + t0 + 0.5)) & 0xFF;
}

// Remainder in 0 .. n-1 also for negative i.
int64_t Wrap(int64_t i, int64_t n)
{
    const int64_t r = i % n;
    return r < 0 ? r + n : r;
}

} // namespace

void CStructureParams::InitBitmap()
{
    if (m_pImage)
        std::fill_n(m_pImage.get(), static_cast<size_t>(m_nImageWidth) * static_cast<size_t>(m_nImageHeight), EmptyPixel);
}

int CStructureParams::DrawToBitmap(const CStructureViewParams* view, int width, int height)
{
    if (view == nullptr)
        return 0;
    if (width < 1 || height < 1) {
        Log("Error: Invalid bitmap dimension.");
        return 0;
    }
    if (width != m_nImageWidth || height != m_nImageHeight || !m_pImage) {
        LogDebug("CStructureParams::DrawToBitmap - allocating new bitmap buffer");
        if (AllocateBitmap(width, height) != 1) {
            Log("Error: Failed to allocate bitmap memory.");
            return 0;
        }
    }
    if (m_bImageValid)
        return 1;
    if (!m_Sites.empty() && m_pAlphaBlend == nullptr) {
        Log("Error: No blend table to draw the atom sites with.");
        return 0;
    }
    LogDebug("CStructureParams::InitBitmap");
    InitBitmap();
    int result = 1;
    if (!m_Sites.empty()) {
        LogDebug("CStructureParams::DrawToBitmap - drawing atom sites");
        for (size_t s = 0; s < m_Sites.size(); ++s)
            if (DrawAtomSite(static_cast<int>(s), view) != 1)
                result = 0;
    }
    m_bImageValid = 1;
    return result;
}

// Where a disc's pixels go: the part of a W x H picture from (x0, y0), partW x partH pixels.
struct CStructureParams::DrawTarget {
    std::uint32_t* pixels;
    int W, H;
    int x0, y0, partW, partH;
};

int CStructureParams::DrawAtomSite(int s, const CStructureViewParams* view)
{
    if (!m_pImage)
        return 0;
    return DrawSiteInto(s, view,
                        DrawTarget{m_pImage.get(), m_nImageWidth, m_nImageHeight, 0, 0, m_nImageWidth, m_nImageHeight});
}

int CStructureParams::DrawToPart(const CStructureViewParams* view, int width, int height, int x0, int y0, int partW,
                                 int partH, std::uint32_t* out) const
{
    if (view == nullptr || out == nullptr || width < 1 || height < 1 || partW < 0 || partH < 0)
        return 0;
    std::fill_n(out, static_cast<size_t>(partW) * static_cast<size_t>(partH), EmptyPixel);
    if (m_Sites.empty())
        return 1;
    if (m_pAlphaBlend == nullptr)
        return 0;
    int result = 1;
    const DrawTarget target{out, width, height, x0, y0, partW, partH};
    for (size_t s = 0; s < m_Sites.size(); ++s)
        if (DrawSiteInto(static_cast<int>(s), view, target) != 1)
            result = 0;
    return result;
}

int CStructureParams::DrawSiteInto(int s, const CStructureViewParams* view, const DrawTarget& target) const
{
    if (view == nullptr || s < 0 || static_cast<size_t>(s) >= m_Sites.size() || m_pAlphaBlend == nullptr)
        return 0;
    const CAtomSite& site = m_Sites[static_cast<size_t>(s)];
    if (site.m_Atoms.empty())
        return 0;

    // Sector ends: cumulated occupancies and the colour of each atom, heaviest first.
    std::vector<float> sum;
    std::vector<uint32_t> color;
    float q = 0.0f;
    int z0 = -1;
    for (int k : site.m_Atoms) {
        const CAtomType* type = ProjectedType(k);
        if (type == nullptr)
            continue;
        if (z0 < 0)
            z0 = type->m_nZ;
        q += type->m_fOccupancy;
        sum.push_back(q);
        color.push_back(view->GetAtomColor(type->m_nZ));
    }
    if (z0 < 0)
        return 0;
    const uint32_t vacancy = view->GetAtomColor(0);

    const int W = target.W, H = target.H;
    const double R = std::fabs(static_cast<double>(view->GetAtomRadius(z0))) * 2.0 /
                     (static_cast<double>(m_vProjBox.y) / H + static_cast<double>(m_vProjBox.x) / W);
    double B = std::fabs(static_cast<double>(view->m_fBorderWidth));
    if (B < 0.5)
        B = 0.0;
    const double cx = static_cast<double>(W) * site.m_fX, cy = static_cast<double>(H) * site.m_fY;
    const double R2 = R + B / 2.0, R1 = R - B / 2.0;
    // A disc beyond any sensible image size is a fault of its inputs, not something to loop over.
    if (!std::isfinite(R2) || !std::isfinite(cx) || !std::isfinite(cy) || std::fabs(cx) + R2 > 1e8 ||
        std::fabs(cy) + R2 > 1e8)
        return 0;

    const CAlphaBlendTable& blend = *m_pAlphaBlend;
    const uint32_t border = view->m_nBorderColor;
    // Only the pixels of the target's part are visited, in the order the whole picture visits them.
    for (int64_t i = static_cast<int64_t>(cy - R2) - 1; i <= static_cast<int64_t>(cy + R2) + 2; ++i) {
        const int64_t y = H - 1 - Wrap(i, H) - target.y0;
        if (y < 0 || y >= target.partH)
            continue;
        uint32_t* row = target.pixels + y * static_cast<int64_t>(target.partW);
        for (int64_t j = static_cast<int64_t>(cx - R2) - 1; j <= static_cast<int64_t>(cx + R2) + 2; ++j) {
            const int64_t x = Wrap(j, W) - target.x0;
            if (x < 0 || x >= target.partW)
                continue;
            uint32_t& pixel = row[x];
            const double dx = static_cast<double>(j) - cx, dy = static_cast<double>(i) - cy;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r < R + 1.0) {
                // Fraction of a clockwise turn from 12 o'clock.
                const double turn = std::atan2(dy, dx) * 0.15915494;
                const double f = 0.25 - turn + (turn > 0.25 ? 1.0 : 0.0);
                uint32_t c = vacancy;
                for (size_t k = 0; k < sum.size(); ++k) {
                    if (static_cast<double>(sum[k]) >= f) {
                        c = color[k];
                        break;
                    }
                }
                const double e = std::clamp((1.0 + std::tanh(2.0 * (r - R))) / 2.0, 0.0, 1.0);
                pixel = blend.Blend(pixel, (EdgeTransparency(c, e) << 24) | (c & 0xFFFFFFu));
            }
            if (B > 0.0 && r >= R1 - 1.0 && r <= R2 + 1.0) {
                const double L = std::tanh(2.5 * (r - R1)), M = std::tanh(2.5 * (r - R2));
                const double e = std::clamp(1.0 - (1.0 + L) * (1.0 - M) / 4.0, 0.0, 1.0);
                pixel = blend.Blend(pixel, (EdgeTransparency(border, e) << 24) | (border & 0xFFFFFFu));
            }
        }
    }
    return 1;
}
