/*
 * Searches the lattice of a structure for two perpendicular vectors in the plane across a
 * projection direction, and hands back one as the up axis and both lengths as the cell size. Both
 * public searches run through Suggest, whose mode decides whether the up axis is free or has to
 * match the one passed in. Suggest widens an index box shell by shell, keeps in-plane vectors
 * sorted by length, and stops at the first pair that fits. It returns 1 only for such a pair; a
 * failed free search may still fill in a starting guess. AxesParallel is a separate check on two
 * directions.
 */
#include "sample/dialogs/OrientCellDlg.h"

#include "platform/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace {

// Reach of the search [nm].
constexpr double kReach = 7.0;
// In-plane tolerance and shortest vector kept [nm].
constexpr float kPlaneTolerance = 0.1f;
constexpr float kShortest = 0.1f;
// |cos| below this: perpendicular within 1 degree; cos at least this: parallel within 1 degree.
constexpr float kCos89 = 0.017452406f;
constexpr float kCos1 = 0.9998477f;
// Largest visited-flag box the search allocates (bytes).
constexpr int64_t kMaxBoxBytes = int64_t(1) << 30;
// Two axes whose angle has a sine below this are parallel: the slice library refuses them below 1e-6,
// and the cell it holds in double may differ from ours in float.
constexpr double kParallelSine = 1e-5;

// The matrix is stored row by row with the cell edges as its columns, so index (1, 0, 0) maps to
// (m[0], m[3], m[6]).
CV3D Apply(const float (&m)[9], const CV3D& v)
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

float Cosine(const CV3D& a, const CV3D& b)
{
    const float la = a.Length(), lb = b.Length();
    // Zero reads as perpendicular to the pair tests. Candidates are longer than kShortest, so only
    // the requested up axis can be zero, and there 0 fails the kCos1 test.
    if (la == 0.0f || lb == 0.0f)
        return 0.0f;
    return a.Dot(b) / (la * lb);
}

// Lattice vectors in the projection plane, ascending in length; equal lengths keep their order of discovery.
struct Candidates {
    std::vector<CV3D> indices;
    std::vector<float> along;  // |component along the projection| [nm]
    std::vector<float> length;
    std::vector<CV3D> cartesian;

    // All four arrays take the new entry at the same position, found before any of them changes.
    // With lengths 0.3 and 0.5, another 0.3 goes to position 1, behind its equal.
    void Insert(const CV3D& index, float a, float l, const CV3D& v)
    {
        const size_t at = static_cast<size_t>(std::upper_bound(length.begin(), length.end(), l) - length.begin());
        indices.insert(indices.begin() + static_cast<std::ptrdiff_t>(at), index);
        along.insert(along.begin() + static_cast<std::ptrdiff_t>(at), a);
        length.insert(length.begin() + static_cast<std::ptrdiff_t>(at), l);
        cartesian.insert(cartesian.begin() + static_cast<std::ptrdiff_t>(at), v);
    }
    size_t Size() const { return length.size(); }
};

// ceil(reach / edge) in 64 bits; -1 when it is no usable count.
int64_t BoxHalfWidth(float edge)
{
    // An edge of 0.4 nm gives 7 / 0.4 = 17.5, so 18 steps to each side.
    const double n = std::ceil(kReach / static_cast<double>(edge));
    // This has to come before the cast, which is undefined for NaN, infinity or a value beyond the
    // integer's range.
    if (!std::isfinite(n) || n < 0.0 || n > 1e9)
        return -1;
    return static_cast<int64_t>(n);
}

} // namespace

bool COrientCellDlg::AxesParallel(const CV3D& a, const CV3D& b) const
{
    // Lattice directions of a cell that is not orthogonal meet at other angles than their components do.
    // Without a usable cell the components stand for themselves.
    float m[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    m_InStruct.GetCellBasis(m);
    double p[3], q[3];
    for (int r = 0; r < 3; ++r) {
        p[r] = double(m[3 * r]) * a.x + double(m[3 * r + 1]) * a.y + double(m[3 * r + 2]) * a.z;
        q[r] = double(m[3 * r]) * b.x + double(m[3 * r + 1]) * b.y + double(m[3 * r + 2]) * b.z;
    }
    const double cross[3] = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
    const auto length = [](const double (&v)[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
    // |p x q| = |p| |q| sin(angle); a zero or unusable direction is parallel to anything.
    return !(length(cross) > kParallelSine * length(p) * length(q));
}

int COrientCellDlg::SuggestOrientSize(const CV3D& projection, CV3D& up, CV3D& size)
{
    return Suggest(Search::OrientAndSize, projection, up, size);
}

int COrientCellDlg::SuggestSize(const CV3D& projection, CV3D& up, CV3D& size)
{
    return Suggest(Search::SizeOnly, projection, up, size);
}

int COrientCellDlg::Suggest(Search mode, const CV3D& projection, CV3D& up, CV3D& size)
{
    const bool orient = mode == Search::OrientAndSize;
    const std::string who = orient ? "COrientCellDlg::SuggestOrientSize" : "COrientCellDlg::SuggestSize";

    float m[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    m_InStruct.GetCellBasis(m);
    // The structure receives this basis even when the checks below refuse it.
    std::copy(std::begin(m), std::end(m), m_InStruct.m_afBasis);
    const float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                      m[2] * (m[3] * m[7] - m[4] * m[6]);
    // Huge edges overflow the determinant; they describe no searchable cell either.
    if (det == 0.0f || !std::isfinite(det)) {
        Log("ERROR: " + who + " found invalid structure basis.");
        return 0;
    }
    // Here up is an input. If it ran along the projection, nothing of it would be left in the
    // plane to match, so the free search takes over and replaces it.
    if (!orient && CV3D::IsParallel(up, projection)) {
        Log("ERROR: COrientCellDlg::SuggestSize input projection and up-orientation are co-linear, calling "
            "SuggestOrientSize.");
        return SuggestOrientSize(projection, up, size);
    }

    const CV3D p = Apply(m, projection);
    const float L = p.Length();
    const CV3D pHat = L != 0.0f ? p * (1.0f / L) : p;
    CV3D yHat;
    if (!orient) {
        CV3D u;
        CV3D::Normalized(Apply(m, up), u);
        // Takes away the part of up that lies along the projection. With pHat (0, 0, 1) and u (0,
        // 0.6, 0.8), y is (0, 0.6, 0) and yHat becomes (0, 1, 0).
        const CV3D y = u - pHat * pHat.Dot(u);
        const float ly = y.Length();
        yHat = ly != 0.0f ? y * (1.0f / ly) : y;
    }

    const int64_t na = BoxHalfWidth(CV3D(m[0], m[3], m[6]).Length());
    const int64_t nb = BoxHalfWidth(CV3D(m[1], m[4], m[7]).Length());
    const int64_t nc = BoxHalfWidth(CV3D(m[2], m[5], m[8]).Length());
    if (na < 0 || nb < 0 || nc < 0) {
        Log("ERROR: " + who + " cannot search a cell this small.");
        return 0;
    }
    const int64_t wa = 2 * na + 1, wb = 2 * nb + 1, wc = 2 * nc + 1;
    // Dividing the limit keeps the test free of overflow: wa * wb is formed only once it is known
    // to stay within the limit.
    if (wa > kMaxBoxBytes / wb || wa * wb > kMaxBoxBytes / wc) {
        Log("ERROR: " + who + " cannot search a cell this small.");
        return 0;
    }
    // The trailing parentheses zero the flags, and nothrow turns a failed allocation into the null
    // tested next.
    std::unique_ptr<unsigned char[]> visited(new (std::nothrow) unsigned char[static_cast<size_t>(wa * wb * wc)]());
    if (!visited) {
        Log("ERROR: " + who + " cannot search a cell this small.");
        return 0;
    }
    // Shifts each index by its half width to start at 0. With half widths of 1, the origin lands
    // at (1 * 3 + 1) * 3 + 1 = 13, the middle of 27 flags.
    const auto flag = [&](int64_t i, int64_t j, int64_t k) -> unsigned char& {
        return visited[static_cast<size_t>(((k + nc) * wb + (j + nb)) * wa + (i + na))];
    };
    flag(0, 0, 0) = 1;
    // The depth is set before the search, so it reaches the caller even when no pair is found.
    size.z = L;

    Candidates list;
    // Each shell walks its whole box again; the flag lets only new indices through, so no vector
    // is listed twice. A vector and its opposite are separate entries.
    const auto visit = [&](int64_t i, int64_t j, int64_t k) {
        unsigned char& f = flag(i, j, k);
        if (f)
            return;
        f = 1;
        const CV3D index(static_cast<float>(i), static_cast<float>(j), static_cast<float>(k));
        const CV3D v = Apply(m, index);
        const float along = std::fabs(pHat.Dot(v));
        const float length = v.Length();
        if (along < kPlaneTolerance && length > kShortest)
            list.Insert(index, along, length, v);
    };

    const int64_t shells = std::max({na, nb, nc});
    for (int64_t s = 1; s <= shells; ++s) {
        // An axis that has reached its own half width stays there while longer shells widen the
        // others.
        const int64_t ma = std::min(s, na), mb = std::min(s, nb), mc = std::min(s, nc);
        if (orient) {
            // Counting down meets positive indices first, and equal lengths keep that order. A
            // cubic 0.4 nm cell seen along (0, 0, 1) therefore gives up (0, 1, 0) rather than (0,
            // -1, 0).
            for (int64_t k = mc; k >= -mc; --k)
                for (int64_t j = mb; j >= -mb; --j)
                    for (int64_t i = ma; i >= -ma; --i)
                        visit(i, j, k);
        }
        else {
            for (int64_t k = -mc; k <= mc; ++k)
                for (int64_t j = -mb; j <= mb; ++j)
                    for (int64_t i = -ma; i <= ma; ++i)
                        visit(i, j, k);
        }
        const size_t n = list.Size();
        if (n < 2)
            continue;
        if (orient) {
            // Since the list is sorted, the first hit has the shortest possible up axis in this
            // box, then the shortest partner for it.
            for (size_t a = 0; a + 1 < n; ++a)
                for (size_t b = a + 1; b < n; ++b)
                    if (std::fabs(Cosine(list.cartesian[a], list.cartesian[b])) < kCos89) {
                        up = list.indices[a];
                        size.y = list.length[a];
                        size.x = list.length[b];
                        return 1;
                    }
        }
        else {
            for (size_t a = 0; a + 1 < n; ++a) {
                // The cosine keeps its sign here, so a vector pointing against the requested up
                // axis is refused.
                if (Cosine(list.cartesian[a], yHat) < kCos1)
                    continue;
                // Starts at 0 because the partner may be shorter than the up axis; its sign does
                // not matter, as only its length is used.
                for (size_t b = 0; b < n; ++b)
                    if (std::fabs(Cosine(list.cartesian[b], list.cartesian[a])) < kCos89) {
                        up = list.indices[a];
                        size.y = list.length[a];
                        size.x = list.length[b];
                        return 1;
                    }
            }
        }
    }

    const size_t n = list.Size();
    if (n == 0)
        Log("ERROR: " + who + " found no periodic cell in the given orientation.");
    if (n == 1)
        Log("ERROR: " + who + " found only one lattice vector in the projection plane.");
    Log(Format("ERROR: %s found no orthogonal pair %sfrom %d lattice vectors in the projection plane.", who.c_str(),
               orient ? "" : "in the requested orientation ", static_cast<int>(n)));
    // In this mode up and the in-plane sizes keep the caller's values.
    if (!orient)
        return 0;

    if (n == 0) {
        const CV3D b(0.0f, 1.0f, 0.0f);
        up = CV3D::IsParallel(b, projection) ? CV3D(1.0f, 0.0f, 0.0f) : b;
        size.x = size.y = L;
    }
    else if (n == 1) {
        up = list.indices[0];
        size.x = size.y = list.length[0];
    }
    else {
        // No perpendicular partner: the widest extent of another candidate across the up axis gives the
        // user a start to correct.
        up = list.indices[0];
        size.y = list.length[0];
        CV3D u;
        CV3D::Normalized(list.cartesian[0], u);
        // A unit vector across both up and projection, so the dot products below measure how far
        // each candidate reaches sideways.
        const CV3D x = u.Cross(pHat);
        float extent = 0.0f;
        for (size_t q = 1; q < n; ++q)
            extent = std::max(extent, std::fabs(x.Dot(list.cartesian[q])));
        // When no candidate reaches sideways, as with a vector and its opposite, the second length
        // stands in so that the width is not 0.
        size.x = extent > 0.0f ? extent : list.length[1];
    }
    return 0;
}
