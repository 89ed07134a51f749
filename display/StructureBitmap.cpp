/*
 * Composes one picture from a list of borrowed structures: each is projected along the requested
 * axis, drawn with the shared view settings and blended in list order over a buffer filled with
 * the background colour. Whole pictures, parts and repeated parts all go through Prepare, which on
 * success stores the image, the region it covers and the request that made it. Drawing, coverage
 * tests and point queries then read that state, and point queries also use the projection left in
 * the structures. The list must be allocated before structures are added, and the structures must
 * outlive their use here.
 */
#include "display/StructureBitmap.h"

#include "params/LogFile.h"
#include "platform/Fingerprint.h"
#include "platform/Format.h"
#include "display/PictureBlit.h"
#include "platform/gfx/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr const char* kPrefix = "CStructureBitmap::PrepareStructureImageXYZ - ";

// The default branch takes every code but 1, 2 and their negatives, so 0 would give +z; Prepare
// therefore tests its codes with ValidAxis first. Code -1 gives (-1, 0, 0).
CV3D AxisVector(int code)
{
    const float s = code < 0 ? -1.0f : 1.0f;
    switch (std::abs(code)) {
    case 1: return {s, 0.0f, 0.0f};
    case 2: return {0.0f, s, 0.0f};
    default: return {0.0f, 0.0f, s};
    }
}

bool ValidAxis(int code)
{
    const int a = std::abs(code);
    return a >= 1 && a <= 3;
}

} // namespace

CStructureBitmap::CStructureBitmap()
{
    m_SVParams.Allocate();
    m_SVParams.SetDefaults();
    m_SVParams.ApplyColorScheme(0, 128);
    m_SVParams.m_nScheme = 0;
    m_SVParams.m_nAlpha = 128;
}

// The structures are borrowed and may be gone already: they are not touched here. Each one is handed
// our blend table again before it draws.
CStructureBitmap::~CStructureBitmap() = default;

// The count is a public field, so it is clamped before anything indexes the array: 5 with a
// capacity of 3 gives 3, a negative count gives 0.
int CStructureBitmap::ListedCount() const
{
    if (!m_ppStructureList)
        return 0;
    return std::clamp(m_nStructures, 0, std::max(m_nStructureCapacity, 0));
}

// The old list goes first, so a failed allocation leaves an empty list of capacity 0, not the
// former one. The structures themselves are not deleted. A capacity of 0 or less succeeds without
// an array, and AddStructure then refuses every entry.
int CStructureBitmap::AllocateStructureList(int capacity)
{
    m_ppStructureList.reset();
    m_nStructures = 0;
    m_nStructureCapacity = 0;
    if (capacity <= 0)
        return 1;
    // The trailing parentheses set each entry to null, and nothrow turns a memory shortage into
    // the null tested below.
    m_ppStructureList.reset(new (std::nothrow) CStructureParams*[static_cast<size_t>(capacity)]());
    if (!m_ppStructureList)
        return 0;
    m_nStructureCapacity = capacity;
    return 1;
}

// A null structure is accepted here; Prepare stops drawing when it reaches that entry.
int CStructureBitmap::AddStructure(CStructureParams* structure)
{
    if (!m_ppStructureList || m_nStructures < 0 || m_nStructures >= m_nStructureCapacity)
        return 0;
    m_ppStructureList[static_cast<size_t>(m_nStructures++)] = structure;
    return 1;
}

int CStructureBitmap::LogDebug(const std::string& message, unsigned level) const
{
    return m_pLog ? m_pLog->WriteDebug(message, level) : 0;
}

std::uint64_t CStructureBitmap::Fingerprint(const CStructureViewParams& v)
{
    // The settings' words and the colour of each element.
    ::Fingerprint h;
    for (float f : {v.m_fBorderWidth, v.m_fBorderWidth2, v.m_fMinRadius, v.m_fMaxRadius})
        h.Add(f);
    for (std::uint32_t word : {v.m_nBackColor, v.m_nBorderColor, v.m_nBorderColor2, std::uint32_t(v.m_nScheme),
                               std::uint32_t(v.m_nAlpha), std::uint32_t(v.m_nTableSize)})
        h.Add(word);
    // The table size is hashed before the colours, and an empty table adds no colours at all.
    for (std::uint64_t z = 0; z < v.m_nTableSize; ++z)
        h.Add(v.GetAtomColor(static_cast<int>(z)));
    return h.Value();
}

void CStructureBitmap::SetViewParams(const CStructureViewParams& params)
{
    // Equal settings leave the flag alone, so a redraw that is already pending stays pending.
    if (!m_SVParams.IsEqual(params)) {
        m_SVParams.CopyFrom(params);
        m_bRedraw = 1;
    }
}

int CStructureBitmap::PrepareStructureImageXYZ(int projection, int horizontal, int width, int height,
                                               const CV3D& box, const CV3D& origin)
{
    // A null part selects the whole-picture path, in which each structure draws into its own image
    // instead of a buffer held here.
    return Prepare({projection, horizontal, width, height, box, origin}, nullptr);
}

int CStructureBitmap::PrepareStructureImagePart(int projection, int horizontal, int width, int height,
                                                const CV3D& box, const CV3D& origin, const CRect& part)
{
    return Prepare({projection, horizontal, width, height, box, origin}, &part);
}

int CStructureBitmap::RenderPart(const CRect& part)
{
    return m_bRequest && m_bImage ? Prepare(m_request, &part) : 0;
}

bool CStructureBitmap::HoldsPart(const CRect& part) const
{
    if (!m_bImage)
        return false;
    CRect wanted;
    // A part wholly outside the picture needs no pixels, so it counts as held.
    if (!wanted.IntersectRect(part, CRect(0, 0, m_nImageW, m_nImageH)))
        return true;
    CRect held;
    // With a 100 x 100 picture of which columns 0 to 50 are held, a part spanning columns 40 to
    // 120 is cut to 40 to 100; only 40 to 50 overlap the image, so the answer is false.
    return held.IntersectRect(wanted, m_rcImage) && held == wanted;
}

// Works on a fresh bitmap and replaces the stored one only at the end, so each early return keeps
// the previous picture. A structure that fails does not make the call fail: what was blended
// before it is still published and the result is 1.
int CStructureBitmap::Prepare(const Request& request, const CRect* wanted)
{
    const int projection = request.projection, horizontal = request.horizontal;
    const int width = request.width, height = request.height;
    const CV3D& box = request.box;
    const CV3D& origin = request.origin;
    LogDebug(std::string(kPrefix) + "initializing", 3);
    // The two axes must differ in more than sign, since parallel ones span no picture plane: 3
    // with -3 is refused. The negated comparisons also refuse a box side that is not a number.
    if (!ValidAxis(projection) || !ValidAxis(horizontal) || std::abs(projection) == std::abs(horizontal) ||
        width < 1 || height < 1 || !(box.x > 0.0f) || !(box.y > 0.0f))
        return 0;

    LogDebug(std::string(kPrefix) + "preparing bitmap", 3);
    // The whole picture, or the part asked for; an unallocatable size keeps the previous picture.
    const std::int64_t wholePixels = static_cast<std::int64_t>(width) * height;
    CRect part(0, 0, width, height);
    // A part that misses the picture becomes empty; the call still succeeds, with no bitmap behind
    // it.
    if (wanted && !part.IntersectRect(*wanted, CRect(0, 0, width, height)))
        part = CRect(0, 0, 0, 0);
    const std::int64_t pixels = static_cast<std::int64_t>(part.Width()) * part.Height();
    auto bitmap = std::make_unique<CBitmap>();
    // The size limit applies to the whole picture even when a small part is wanted, so a part is
    // refused wherever the whole would be. The products are 64-bit because 50000 x 50000 already
    // exceeds an int.
    if (wholePixels > CBitmap::kMaxPixels || (pixels > 0 && !bitmap->CreateBitmap(part.Width(), part.Height()))) {
        m_bRedraw = 1;
        return 0;
    }
    std::uint32_t* buffer = pixels > 0 ? bitmap->GetBits() : nullptr;
    // The mask clears the top byte: 0xFF102030 is stored as 0x00102030.
    if (buffer)
        std::fill_n(buffer, static_cast<size_t>(pixels), m_SVParams.m_nBackColor & 0x00FFFFFFu);

    LogDebug(std::string(kPrefix) + "setting projection x vector", 3);
    const CV3D vx = AxisVector(horizontal);

    const int n = ListedCount();
    // A part is drawn by each listed structure afresh, once however often the structure is listed.
    std::vector<std::pair<const CStructureParams*, std::vector<std::uint32_t>>> parts;
    if (n > 0) {
        if (m_bRedraw)
            for (int t = 0; t < n; ++t)
                if (CStructureParams* s = m_ppStructureList[static_cast<size_t>(t)])
                    s->m_bImageValid = 0;
        LogDebug(std::string(kPrefix) + "drawing all structure parameters", 3);
        // Once set, this stays set: the remaining structures are logged but neither projected nor
        // drawn.
        bool failed = false;
        for (int t = 1; t <= n; ++t) {
            const std::string suffix = Format("%d / %d", t, n);
            auto line = [&](const char* text) { LogDebug(std::string(kPrefix) + text + suffix, 4); };
            line("get structure parameters ");
            CStructureParams* s = m_ppStructureList[static_cast<size_t>(t - 1)];
            if (failed) {
                line("cannot set alpha blend table for structure parameters ");
                continue;
            }
            if (s == nullptr) {
                line("invalid access on m_ppStructureList ");
                failed = true;
                continue;
            }
            s->m_pLog = m_pLog;
            // The structure gives up its earlier table before the pointer is replaced, and the
            // ownership flag is cleared because the new table is a member of this object.
            s->ReleaseAlphaBlendTable();
            s->m_pAlphaBlend = &m_AlphaBlend;
            s->m_bOwnAlphaBlend = 0;

            line("setting projection z vector ");
            const CV3D vz = AxisVector(projection);
            // Along z with several structures listed, each gets its own m_fCellC as depth: with
            // box.z 2 and a cell of 0.4 the depth is 0.4. A single structure, or another axis,
            // uses box.z.
            const float depth = (n > 1 && std::abs(projection) == 3) ? s->m_fCellC : box.z;

            line("sorting structure to projection list ");
            // Copied before PrepareProjection runs, because the comparison below needs the values
            // from before the call.
            const CV3D oldDir = s->m_vProjDir, oldHorizontal = s->m_vProjHorizontal, oldBox = s->m_vProjBox,
                       oldOrigin = s->m_vProjOrigin;
            if (s->PrepareProjection(vz, vx, CV3D(box.x, box.y, depth), origin, 1) != 1) {
                line("cannot project structure parameters ");
                failed = true;
                continue;
            }
            // A picture drawn for another projection is not up to date, whatever its flag says.
            if (!CV3D::IsEqual(oldDir, s->m_vProjDir) || !CV3D::IsEqual(oldHorizontal, s->m_vProjHorizontal) ||
                !CV3D::IsEqual(oldBox, s->m_vProjBox) || !CV3D::IsEqual(oldOrigin, s->m_vProjOrigin))
                s->m_bImageValid = 0;

            line("drawing projection to bitmap ");
            const std::uint32_t* own = nullptr;
            if (wanted == nullptr) {
                if (s->DrawToBitmap(&m_SVParams, width, height) != 1) {
                    line("cannot draw structure parameters ");
                    failed = true;
                    continue;
                }
                own = s->m_pImage.get();
                // The blend loop reads width x height pixels from this image, so one of another
                // size is treated as missing.
                if (own == nullptr || s->m_nImageWidth != width || s->m_nImageHeight != height)
                    own = nullptr;
            } else {
                auto same = std::find_if(parts.begin(), parts.end(), [s](const auto& p) { return p.first == s; });
                if (same == parts.end()) {
                    // A part that cannot be held keeps the previous picture.
                    std::vector<std::uint32_t> drawn;
                    try {
                        drawn.resize(static_cast<size_t>(pixels));
                    } catch (const std::bad_alloc&) {
                        m_bRedraw = 1;
                        return 0;
                    }
                    if (s->DrawToPart(&m_SVParams, width, height, part.left, part.top, part.Width(), part.Height(),
                                      drawn.data()) != 1) {
                        line("cannot draw structure parameters ");
                        failed = true;
                        continue;
                    }
                    // The drawn pixels are kept by structure pointer; a structure listed twice is
                    // drawn once but still blended twice.
                    parts.emplace_back(s, std::move(drawn));
                    same = parts.end() - 1;
                }
                own = same->second.data();
            }

            line("overlaying current bitmap to global bitmap ");
            // A null source matters only when there are pixels: an empty part may have no data,
            // and the loop below then does not run.
            if (own == nullptr && pixels > 0) {
                line("cannot get bitmap for structure parameters ");
                line("cannot overlay structure image ");
                failed = true;
                continue;
            }
            // The first argument is what has accumulated so far and the second the new layer, so
            // the result depends on list order.
            for (std::int64_t i = 0; i < pixels; ++i)
                buffer[i] = m_AlphaBlend.Blend(buffer[i], own[i]);
        }
    }

    LogDebug(std::string(kPrefix) + "generating the image", 3);
    LogDebug(std::string(kPrefix) + "remove old bitmap", 4);
    LogDebug(std::string(kPrefix) + (m_Image.IsNull() ? "no old bitmap to delete" : "delete old bitmap"), 4);
    LogDebug(std::string(kPrefix) + "attach new bitmap", 4);
    // An empty part leaves m_Image null while m_bImage is set below; BlitPicture tests for the
    // null image and draws nothing.
    if (pixels > 0)
        m_Image.Attach(std::move(bitmap));
    else
        m_Image.Destroy();
    m_bImage = 1;
    // This holds even after a failure, because the invalidation loop had already reached every
    // listed structure.
    m_bRedraw = 0;
    m_nImageW = width;
    m_nImageH = height;
    m_rcImage = part;
    // From RenderPart, request refers to m_request itself, and this assignment changes nothing.
    m_request = request;
    m_bRequest = true;
    LogDebug(std::string(kPrefix) + "done", 3);
    return 1;
}

BOOL CStructureBitmap::Draw(CDC* pDC, int width, int height, int srcX, int srcY) const
{
    // The whole size limits the copy while the part's corner shifts the source: with a part
    // starting at column 250, srcX 300 reads image column 50.
    return m_bImage ? BlitPicture(m_Image, m_rcImage.TopLeft(), m_nImageW, m_nImageH, pDC, width, height, srcX, srcY) : 0;
}

// Null entries are skipped, and a structure listed twice counts twice.
int CStructureBitmap::GetSiteCount() const
{
    int count = 0;
    for (int i = 0; i < ListedCount(); ++i)
        if (const CStructureParams* s = m_ppStructureList[static_cast<size_t>(i)])
            count += static_cast<int>(s->m_Sites.size());
    return count;
}

// Species are told apart by m_nZ alone, so types that differ in other ways count once, also across
// structures.
int CStructureBitmap::GetSpeciesCount() const
{
    std::vector<int> seen;
    for (int i = 0; i < ListedCount(); ++i)
        if (const CStructureParams* s = m_ppStructureList[static_cast<size_t>(i)])
            for (const CAtomType& type : s->m_AtomTypes)
                if (std::find(seen.begin(), seen.end(), type.m_nZ) == seen.end())
                    seen.push_back(type.m_nZ);
    return static_cast<int>(seen.size());
}

// Hit-tests the point against the sites of each listed structure, using the projection it holds
// now. The held part does not matter, only the whole picture's size. A point on the picture gives
// 1 even when no site is hit; a result of 0 leaves types untouched.
int CStructureBitmap::GetAtomTypesAt(CPoint point, std::vector<CAtomType>& types) const
{
    if (!m_bImage || m_nImageW <= 0 || m_nImageH <= 0)
        return 0;
    const float u = static_cast<float>(point.x) / static_cast<float>(m_nImageW);
    // Picture rows run downwards but v runs upwards: at height 100, row 0 gives 0.99 and row 99
    // gives 0.
    const float v = static_cast<float>(m_nImageH - point.y - 1) / static_cast<float>(m_nImageH);
    if (!(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f))
        return 0;
    types.clear();
    for (int i = 0; i < ListedCount(); ++i) {
        const CStructureParams* s = m_ppStructureList[static_cast<size_t>(i)];
        if (s == nullptr)
            continue;
        const float bx = s->m_vProjBox.x, by = s->m_vProjBox.y;
        const float px = u * bx, py = v * by;
        for (size_t k = 0; k < s->m_Sites.size(); ++k) {
            const CAtomSite& site = s->m_Sites[k];
            if (site.m_Atoms.empty())
                continue;
            // The first atom stands for the whole site: its type alone sets the hit radius. Its
            // index and type are checked, as both lead into other arrays.
            const int atom = site.m_Atoms.front();
            if (atom < 0 || static_cast<size_t>(atom) >= s->m_ProjAtoms.size())
                continue;
            const int type = s->m_ProjAtoms[static_cast<size_t>(atom)].m_nType;
            if (type < 0 || static_cast<size_t>(type) >= s->m_AtomTypes.size())
                continue;
            const float r = m_SVParams.GetAtomRadius(s->m_AtomTypes[static_cast<size_t>(type)].m_nZ);
            const float x = site.m_fX * bx, y = site.m_fY * by;
            // Sites near an edge also count at their periodic images across it.
            float xs[2] = {x, x}, ys[2] = {y, y};
            if (x < r) xs[1] = x + bx;
            else if (x > bx - r) xs[1] = x - bx;
            if (y < r) ys[1] = y + by;
            else if (y > by - r) ys[1] = y - by;
            // With bx 1, r 0.1 and a site at x 0.05, the second copy lies at 1.05, so a point at
            // 0.98 on the same height is 0.07 away and hits. The four combinations also cover
            // corners; away from edges they repeat one distance.
            float best = INFINITY;
            for (float cx : xs)
                for (float cy : ys)
                    best = std::min(best, std::hypot(px - cx, py - cy));
            if (best <= r)
                s->GetSiteAtomTypes(static_cast<int>(k), types);
        }
    }
    return 1;
}
