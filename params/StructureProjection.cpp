// Projection of a structure into a box, atom sites, and drawing of the sites into the structure's image.
#include "params/AlphaBlendTable.h"
#include "params/StructureParams.h"
#include "params/StructureViewParams.h"
#include "platform/gfx/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Infinity and NaN are refused along with zero and negative values, because the lengths tested
// here become divisors and set the range of the repeat loops.
bool Positive(float v)
{
    return std::isfinite(v) && v > 0.0f;
}

bool Finite(const CV3D& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Transparency of an edge weight e (0 keeps the colour's own, 1 invisible), rounded half up.
uint32_t EdgeTransparency(uint32_t color, double e)
{
    // A weight e moves the transparency linearly from the colour's own value towards 255. With an
    // own value of 128 and e = 0.5 the sum is 63.5 + 128 + 0.5 = 192; e = 1 gives 255.5, which the
    // cast cuts to 255.
    const double t0 = static_cast<double>(color >> 24);
    return static_cast<uint32_t>(static_cast<int>((255.0 - t0) * e + t0 + 0.5)) & 0xFF;
}

// Remainder in 0 .. n-1 also for negative i.
int64_t Wrap(int64_t i, int64_t n)
{
    // The C++ remainder takes the sign of the dividend, so -1 % 100 is -1 and has to be lifted to
    // 99.
    const int64_t r = i % n;
    return r < 0 ? r + n : r;
}

} // namespace

// Builds an orthonormal frame from the two axes, finds the cell repeats the box may touch, keeps
// the repeated atoms that fall inside it and groups them into sites. Only the three cell lengths
// enter: the angles and m_afBasis play no part. The tests come before the first change to a
// member, so a call that returns 0 leaves the earlier projection as it was.
int CStructureParams::PrepareProjection(const CV3D& dir, const CV3D& horizontal, const CV3D& box, const CV3D& origin,
                                        int /*unused*/)
{
    const float dirLength = dir.Length();
    if (!Finite(dir) || !Finite(horizontal) || dirLength == 0.0f)
        return 0;
    const CV3D d = dir * (1.0f / dirLength);
    if (CV3D::IsParallel(horizontal, d) || horizontal.Length() == 0.0f)
        return 0;
    // Takes the part along the projection axis off the horizontal, which works only because d
    // already has length 1. For dir (0, 0, 2) and horizontal (1, 0, 1), d is (0, 0, 1) and h
    // becomes (1, 0, 0).
    CV3D h = horizontal - d * horizontal.Dot(d);
    const float hLength = h.Length();
    // An antiparallel horizontal leaves nothing across the projection axis.
    if (!(hLength > 1e-6f * horizontal.Length())) {
        Log("ERROR: The horizontal axis of the projection is parallel to the projection axis.");
        return 0;
    }
    h = h * (1.0f / hLength);
    if (!Positive(m_fCellA) || !Positive(m_fCellB) || !Positive(m_fCellC)) {
        Log("ERROR: Cannot project a structure whose cell has no positive lengths.");
        return 0;
    }
    if (!Positive(box.x) || !Positive(box.y) || !Positive(box.z) || !Finite(origin)) {
        Log("ERROR: Cannot project a structure into a box without a positive size.");
        return 0;
    }
    // The comparison uses the normalized axes, as they are stored at the end, so a direction of
    // another length still finds the projection in place. Atoms, atom types and cell lengths are
    // not compared: whoever changes them must clear m_bProjectionValid, or the old sites stay.
    if (m_bProjectionValid && m_bProjectionDone && CV3D::IsEqual(d, m_vProjDir) && CV3D::IsEqual(h, m_vProjHorizontal) &&
        CV3D::IsEqual(box, m_vProjBox) && CV3D::IsEqual(origin, m_vProjOrigin))
        return 1;

    CV3D v;
    // Third axis of the frame: d = (0, 0, 1) and h = (1, 0, 0) give v = (0, 1, 0), so v points up
    // in the picture.
    CV3D::Normalized(d.Cross(h), v);
    const float cell[3] = {m_fCellA, m_fCellB, m_fCellC};

    // Cell repeats that cover the box corners (the box starts at origin, in nm).
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    // The three bits of the corner number select the far side along h, v and d, so 0 to 7 visit
    // the eight corners. As lo and hi start at 0, the range also reaches back to the cell at zero
    // when the box lies away from it. A box from 0 to 1 nm along x over a 0.4 nm cell reaches 2.5
    // cells, rounded up to 3, and the repeats 0, 1 and 2 are walked.
    for (int corner = 0; corner < 8; ++corner) {
        const CV3D p = origin + h * ((corner & 1) ? box.x : 0.0f) + v * ((corner & 2) ? box.y : 0.0f) +
                       d * ((corner & 4) ? box.z : 0.0f);
        const float f[3] = {p.x / cell[0], p.y / cell[1], p.z / cell[2]};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], static_cast<double>(f[k]));
            hi[k] = std::max(hi[k], static_cast<double>(f[k]));
        }
    }
    double repeats = 1.0;
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::floor(lo[k]);
        hi[k] = std::ceil(hi[k]);
        repeats *= hi[k] - lo[k];
    }
    // Counted in double, before the conversion to integers, so that a huge box cannot overflow.
    // Both tests are negated comparisons, which makes a NaN count fail as well.
    if (!(repeats <= static_cast<double>(MaxCellRepeats)) ||
        !(repeats * static_cast<double>(m_Atoms.size()) <= static_cast<double>(MaxProjectionSteps))) {
        Log("ERROR: The projection box needs too many cell repeats.");
        return 0;
    }

    // From here on the old projection is gone. The valid flag stays 0 until the new sites are
    // complete.
    m_ProjAtoms.clear();
    m_Sites.clear();
    m_bProjectionValid = 0;
    for (int k = 0; k < 3; ++k) {
        m_afRepeatMin[k] = static_cast<float>(lo[k]);
        m_afRepeatMax[k] = static_cast<float>(hi[k]);
    }

    if (!m_Atoms.empty() && !m_AtomTypes.empty()) {
        const int64_t x0 = static_cast<int64_t>(lo[0]), x1 = static_cast<int64_t>(hi[0]);
        const int64_t y0 = static_cast<int64_t>(lo[1]), y1 = static_cast<int64_t>(hi[1]);
        const int64_t z0 = static_cast<int64_t>(lo[2]), z1 = static_cast<int64_t>(hi[2]);
        for (const CAtom& atom : m_Atoms) {
            for (int64_t kz = z0; kz < z1; ++kz)
                for (int64_t ky = y0; ky < y1; ++ky)
                    for (int64_t kx = x0; kx < x1; ++kx) {
                        // The small nudge keeps atoms on a cell face inside the box that starts there.
                        const CV3D p = CV3D((atom.m_fX + 1e-6f + static_cast<float>(kx)) * cell[0],
                                            (atom.m_fY + 1e-6f + static_cast<float>(ky)) * cell[1],
                                            (atom.m_fZ + 1e-6f + static_cast<float>(kz)) * cell[2]) -
                                       origin;
                        // Coordinates become fractions of the box, and the test below takes 0 but
                        // not 1, so an atom on the face shared by two adjoining boxes is not
                        // counted in both. Along x, with a 0.4 nm cell, a 0.8 nm box and a
                        // fraction of 0.25, the repeats 0 and 1 give u = 0.125 and 0.625, leaving
                        // the nudge aside.
                        const float u = p.Dot(h) / box.x, pv = p.Dot(v) / box.y, w = p.Dot(d) / box.z;
                        if (std::min({u, pv, w}) >= 0.0f && std::max({u, pv, w}) < 1.0f) {
                            CAtom projected(m_pLog);
                            projected.m_nType = atom.m_nType;
                            projected.m_fX = u;
                            projected.m_fY = pv;
                            projected.m_fZ = w;
                            m_ProjAtoms.push_back(projected);
                        }
                    }
        }
        // Ascending depth; of equal depths the later atom comes first.
        std::reverse(m_ProjAtoms.begin(), m_ProjAtoms.end());
        std::stable_sort(m_ProjAtoms.begin(), m_ProjAtoms.end(),
                         [](const CAtom& l, const CAtom& r) { return l.m_fZ < r.m_fZ; });
    }

    // Greedy grouping: an atom joins the first site, in order of creation, that accepts it, and
    // otherwise opens its own. Since the atoms come in ascending depth, the sites are created in
    // that order too, and DrawToBitmap paints them in it. An atom of full occupancy skips the
    // search. One without a valid type is refused by AddToSite and ends in a site of its own with
    // occupancy 0.
    for (size_t i = 0; i < m_ProjAtoms.size(); ++i) {
        const CAtomType* type = ProjectedType(static_cast<int>(i));
        const float q = type ? type->m_fOccupancy : 0.0f;
        bool placed = false;
        if (q < 1.0f) {
            for (CAtomSite& site : m_Sites) {
                if (AddToSite(&site, static_cast<int>(i)) == 1) {
                    placed = true;
                    break;
                }
            }
        }
        if (!placed) {
            CAtomSite site;
            site.m_Atoms.push_back(static_cast<int>(i));
            site.m_fOccupancy = q;
            site.m_fX = m_ProjAtoms[i].m_fX;
            site.m_fY = m_ProjAtoms[i].m_fY;
            site.m_fZ = m_ProjAtoms[i].m_fZ;
            m_Sites.push_back(site);
        }
    }

    // The normalized axes are stored, not the arguments, because the shortcut near the top
    // compares against these.
    m_vProjDir = d;
    m_vProjHorizontal = h;
    m_vProjBox = box;
    m_vProjOrigin = origin;
    m_bProjectionDone = 1;
    m_bProjectionValid = 1;
    return 1;
}

const CAtomType* CStructureParams::ProjectedType(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_ProjAtoms.size())
        return nullptr;
    const int t = m_ProjAtoms[static_cast<size_t>(i)].m_nType;
    if (t < 0 || static_cast<size_t>(t) >= m_AtomTypes.size())
        return nullptr;
    return &m_AtomTypes[static_cast<size_t>(t)];
}

// Either adds the atom and updates the site's order, occupancy and centre together, or returns a
// negative code with the site unchanged. An empty site takes its centre and occupancy from the
// first atom, without a distance or occupancy test.
int CStructureParams::AddToSite(CAtomSite* site, int i)
{
    if (site == nullptr)
        return -1;
    const CAtomType* type = ProjectedType(i);
    if (m_ProjAtoms.empty() || m_AtomTypes.empty() || type == nullptr)
        return -2;
    const CAtom& atom = m_ProjAtoms[static_cast<size_t>(i)];
    if (site->m_Atoms.empty()) {
        site->m_Atoms.push_back(i);
        site->m_fX = atom.m_fX;
        site->m_fY = atom.m_fY;
        site->m_fZ = atom.m_fZ;
        site->m_fOccupancy = type->m_fOccupancy;
        return 1;
    }
    const float du = (atom.m_fX - site->m_fX) * m_fCellA;
    const float dv = (atom.m_fY - site->m_fY) * m_fCellB;
    const float dw = (atom.m_fZ - site->m_fZ) * m_fCellC;
    if (!(std::sqrt(du * du + dv * dv + dw * dw) < 0.02f))
        return -3;
    // A sum of exactly 1 is still accepted: 0.5 joins 0.5, while 0.5 is refused by a site that
    // already holds 0.6.
    if (site->m_fOccupancy + type->m_fOccupancy > 1.0f)
        return -4;
    // Inserting before the first strictly lighter atom keeps the list in descending Z, with equal
    // elements in order of arrival: 26 added to 38, 22 gives 38, 26, 22. DrawAtomSite relies on
    // this order for the radius and the sequence of the sectors.
    auto lighter = std::find_if(site->m_Atoms.begin(), site->m_Atoms.end(), [&](int k) {
        const CAtomType* other = ProjectedType(k);
        return other != nullptr && other->m_nZ < type->m_nZ;
    });
    site->m_Atoms.insert(lighter, i);
    site->m_fOccupancy += type->m_fOccupancy;
    // The centre becomes the plain mean of the member positions, not weighted by occupancy, and
    // the next atom is measured against this moved centre. The new atom's index was checked above,
    // so n is at least 1 at the division.
    double su = 0, sv = 0, sw = 0;
    size_t n = 0;
    for (int k : site->m_Atoms) {
        if (k < 0 || static_cast<size_t>(k) >= m_ProjAtoms.size())
            continue;
        su += m_ProjAtoms[static_cast<size_t>(k)].m_fX;
        sv += m_ProjAtoms[static_cast<size_t>(k)].m_fY;
        sw += m_ProjAtoms[static_cast<size_t>(k)].m_fZ;
        ++n;
    }
    site->m_fX = static_cast<float>(su / static_cast<double>(n));
    site->m_fY = static_cast<float>(sv / static_cast<double>(n));
    site->m_fZ = static_cast<float>(sw / static_cast<double>(n));
    return 1;
}

// The list is not cleared, so calls for several sites with the same list add up their occupancies.
// A merged entry keeps the m_fBiso of the type that came first, and charges less than 0.001 apart
// count as equal.
void CStructureParams::GetSiteAtomTypes(int s, std::vector<CAtomType>& list) const
{
    if (s < 0 || static_cast<size_t>(s) >= m_Sites.size())
        return;
    for (int k : m_Sites[static_cast<size_t>(s)].m_Atoms) {
        const CAtomType* type = ProjectedType(k);
        if (type == nullptr)
            continue;
        auto same = std::find_if(list.begin(), list.end(), [&](const CAtomType& e) {
            return e.m_nZ == type->m_nZ && std::fabs(static_cast<double>(e.m_fCharge - type->m_fCharge)) < 0.001;
        });
        if (same != list.end())
            same->m_fOccupancy += type->m_fOccupancy;
        else
            list.push_back(*type);
    }
}

int CStructureParams::AllocateBitmap(int width, int height)
{
    // The old image is given up before the size is tested, so a refused size also leaves
    // m_bImageValid at 0.
    FreeImage();
    m_bImageValid = 0;
    // Multiplied in 64 bits: 65536 x 65536 would overflow an int and slip past the limit below.
    const int64_t pixels = static_cast<int64_t>(width) * static_cast<int64_t>(height);
    if (width <= 0 || height <= 0)
        return pixels == 0 ? 1 : 0;
    if (pixels > CBitmap::kMaxPixels)
        return 0;
    m_pImage.reset(new (std::nothrow) uint32_t[static_cast<size_t>(pixels)]());
    if (!m_pImage)
        return 0;
    m_nImageWidth = width;
    m_nImageHeight = height;
    return 1;
}

void CStructureParams::InitBitmap()
{
    if (m_pImage)
        std::fill_n(m_pImage.get(), static_cast<size_t>(m_nImageWidth) * static_cast<size_t>(m_nImageHeight), EmptyPixel);
}

// Reuses a buffer of the same size, and returns the finished picture when m_bImageValid is set.
// That flag is not tied to the view or the sites, so a caller that changes either must clear it to
// get a new drawing.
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
    // The table is needed for blending discs only; a structure without sites still gets its empty
    // image.
    if (!m_Sites.empty() && m_pAlphaBlend == nullptr) {
        Log("Error: No blend table to draw the atom sites with.");
        return 0;
    }
    LogDebug("CStructureParams::InitBitmap");
    // A fresh buffer holds zeros, which in the 0xTTRRGGBB layout mean opaque black, and a reused
    // one still holds the old discs. Both must become transparent before anything is blended in.
    InitBitmap();
    int result = 1;
    if (!m_Sites.empty()) {
        LogDebug("CStructureParams::DrawToBitmap - drawing atom sites");
        // A site that cannot be drawn turns the result to 0 but does not stop the ones after it.
        for (size_t s = 0; s < m_Sites.size(); ++s)
            if (DrawAtomSite(static_cast<int>(s), view) != 1)
                result = 0;
    }
    m_bImageValid = 1;
    return result;
}

int CStructureParams::DrawAtomSite(int s, const CStructureViewParams* view)
{
    if (view == nullptr || s < 0 || static_cast<size_t>(s) >= m_Sites.size() || m_pAlphaBlend == nullptr || !m_pImage)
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
        // The first atom with a valid type is the heaviest, and its Z sets the radius of the whole
        // disc; -1 means that none was found.
        if (z0 < 0)
            z0 = type->m_nZ;
        q += type->m_fOccupancy;
        sum.push_back(q);
        color.push_back(view->GetAtomColor(type->m_nZ));
    }
    if (z0 < 0)
        return 0;
    const uint32_t vacancy = view->GetAtomColor(0);

    const int W = m_nImageWidth, H = m_nImageHeight;
    // Divides the radius by the mean of the pixel's height and width, so the disc stays round even
    // when these differ. A 4 x 4 nm box on 400 x 400 pixels has 0.01 nm pixels, and a radius of
    // 0.08 nm becomes 8 pixels.
    const double R = std::fabs(static_cast<double>(view->GetAtomRadius(z0))) * 2.0 /
                     (static_cast<double>(m_vProjBox.y) / H + static_cast<double>(m_vProjBox.x) / W);
    double B = std::fabs(static_cast<double>(view->m_fBorderWidth));
    if (B < 0.5)
        B = 0.0;
    const double cx = static_cast<double>(W) * site.m_fX, cy = static_cast<double>(H) * site.m_fY;
    // The border straddles the rim, half of it outside R and half inside. R2 is therefore the
    // outermost radius that the limits and loops below must cover.
    const double R2 = R + B / 2.0, R1 = R - B / 2.0;
    // A disc beyond any sensible image size is a fault of its inputs, not something to loop over.
    if (!std::isfinite(R2) || !std::isfinite(cx) || !std::isfinite(cy) || std::fabs(cx) + R2 > 1e8 ||
        std::fabs(cy) + R2 > 1e8)
        return 0;

    const CAlphaBlendTable& blend = *m_pAlphaBlend;
    const uint32_t border = view->m_nBorderColor;
    // The extra pixels at both ends make up for the truncating casts and leave room for the soft
    // edge, which runs past the nominal radius.
    for (int64_t i = static_cast<int64_t>(cy - R2) - 1; i <= static_cast<int64_t>(cy + R2) + 2; ++i) {
        // Rows are stored from the top while i counts upwards, hence the flip. Wrapping makes the
        // picture periodic: with H = 100, i = -1 wraps to 99 and lands in stored row 0, so a disc
        // cut by the bottom edge continues at the top. Distances below use the unwrapped i and j
        // and stay correct there.
        uint32_t* row = m_pImage.get() + (H - 1 - Wrap(i, H)) * static_cast<int64_t>(W);
        for (int64_t j = static_cast<int64_t>(cx - R2) - 1; j <= static_cast<int64_t>(cx + R2) + 2; ++j) {
            uint32_t& pixel = row[Wrap(j, W)];
            const double dx = static_cast<double>(j) - cx, dy = static_cast<double>(i) - cy;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r < R + 1.0) {
                // Fraction of a clockwise turn from 12 o'clock.
                const double turn = std::atan2(dy, dx) * 0.15915494;
                // Straight up is a turn of 0.25 and gives f = 0, right gives 0.25, down 0.5 and
                // left 0.75. The added 1 lifts the upper left quarter, which would otherwise be
                // negative.
                const double f = 0.25 - turn + (turn > 0.25 ? 1.0 : 0.0);
                uint32_t c = vacancy;
                // The first cumulated occupancy that reaches f names the atom. With sums 0.5 and
                // 0.8, f = 0.25 takes the first colour, 0.6 the second, and 0.9 keeps the vacancy
                // colour.
                for (size_t k = 0; k < sum.size(); ++k) {
                    if (static_cast<double>(sum[k]) >= f) {
                        c = color[k];
                        break;
                    }
                }
                // Soft rim: e is 0.5 at r = R, about 0.02 one pixel inside and 0.98 one pixel
                // outside, where the fill stops.
                const double e = std::clamp((1.0 + std::tanh(2.0 * (r - R))) / 2.0, 0.0, 1.0);
                pixel = blend.Blend(pixel, (EdgeTransparency(c, e) << 24) | (c & 0xFFFFFFu));
            }
            // Blended after the fill so that the border lies on top of it. The product below is
            // near 4 between R1 and R2 for a wide border, giving e near 0, and falls to 0 on both
            // sides. A border one pixel wide still has e of about 0.15 at its middle.
            if (B > 0.0 && r >= R1 - 1.0 && r <= R2 + 1.0) {
                const double L = std::tanh(2.5 * (r - R1)), M = std::tanh(2.5 * (r - R2));
                const double e = std::clamp(1.0 - (1.0 + L) * (1.0 - M) / 4.0, 0.0, 1.0);
                pixel = blend.Blend(pixel, (EdgeTransparency(border, e) << 24) | (border & 0xFFFFFFu));
            }
        }
    }
    return 1;
}
