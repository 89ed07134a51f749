/*
 * Turns an array of floats into a coloured picture, whole or in part, and takes statistics of the
 * displayed values. SetData and SetDataPart both run Render, which fixes the display size,
 * averages or repeats source pixels, chooses the value range and records it all in m_layout.
 * MakeImage then colours the wanted rectangle from that record and keeps it with its position in
 * m_rcImage. RenderPart makes another rectangle from the same record, so it works only after a
 * Render that succeeded, and Draw shows whatever rectangle is held.
 */
#include "display/DataBitmap.h"

#include "display/PictureBlit.h"
#include "platform/Fingerprint.h"
#include "platform/gfx/Bitmap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The entry count has to equal the number of Put calls BuildPalettes makes for the palette,
// because the next palette begins right behind it. "Fire" has three ramps of 256, so 768.
struct PaletteInfo {
    const char* name;
    int entries;
};
// The position here is the palette number, and BuildPalettes fills the tables in the same order.
// The counts add up to 7936, which the PaletteEntries allocation has to cover.
constexpr PaletteInfo kPalettes[CDataBitmap::PaletteCount] = {
    {"Greyscale", 256}, {"Temperature", 1536}, {"Blue-Black-Red", 512}, {"Rainbow", 1280},
    {"Fire", 768},      {"Green-Yellow-Red", 512}, {"Sunset", 1536},  {"Aquatic", 1536}};

struct Rgb {
    int r, g, b;
};

// Appends one entry (red, green, blue, 0) and advances the write position.
void Put(std::uint8_t*& p, int r, int g, int b)
{
    // The casts keep only the low byte, so callers must stay within 0 to 255.
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
    p[3] = 0;
    p += 4;
}

// Six segments between seven key colours; each stops one step short of its end colour.
void Interpolated(std::uint8_t*& p, const Rgb (&keys)[7])
{
    // Writes 6 * 256 = 1536 entries, the count given for the two palettes that use it.
    for (int s = 0; s < 6; ++s) {
        const int a[3] = {keys[s].r, keys[s].g, keys[s].b};
        const int b[3] = {keys[s + 1].r, keys[s + 1].g, keys[s + 1].b};
        float step[3];
        for (int c = 0; c < 3; ++c)
            step[c] = static_cast<float>(b[c] - a[c]) / 256.0f;
        // Red from 225 to 255 has a step of 30 / 256, so t = 255 gives 254.88, cut to 254. A
        // following segment starts on the key colour itself, but the last key of all is never
        // quite reached.
        for (int t = 0; t < 256; ++t) {
            int v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = static_cast<int>(static_cast<float>(t) * step[c] + static_cast<float>(a[c]));
            Put(p, v[0], v[1], v[2]);
        }
    }
}

// Relaxed loads give whole floats but no order between elements, so one picture may mix older and
// newer values. The const_cast is there because the atomic_ref takes a non-const reference;
// nothing is written through it.
float Load(const float* p)
{
    // The array may be written by a calculation's control thread at the same time.
    return std::atomic_ref<float>(*const_cast<float*>(p)).load(std::memory_order_relaxed);
}

} // namespace

CDataBitmap::CDataBitmap()
{
    BuildPalettes();
}

CDataBitmap::~CDataBitmap() = default;

const char* CDataBitmap::GetPaletteName(int palette)
{
    return palette >= 0 && palette < PaletteCount ? kPalettes[palette].name : "";
}

int CDataBitmap::GetPaletteSize(int palette)
{
    return palette >= 0 && palette < PaletteCount ? kPalettes[palette].entries : 0;
}

// Returns 0x00RRGGBB, so entry 128 of "Greyscale" is 0x808080. An unknown palette has size 0, so
// the test refuses every index for it before the table is touched.
std::uint32_t CDataBitmap::GetPaletteColor(int palette, int i) const
{
    if (i < 0 || i >= GetPaletteSize(palette))
        return 0;
    const std::uint8_t* e = m_ppPalettes[palette] + 4 * i;
    return (std::uint32_t(e[0]) << 16) | (std::uint32_t(e[1]) << 8) | std::uint32_t(e[2]);
}

void CDataBitmap::BuildPalettes()
{
    // The array is not zeroed: an entry that no ramp below writes would hold an arbitrary colour.
    // m_ppPalettes only points into this block, which stays the owner.
    m_pPaletteData.reset(new std::uint8_t[4 * PaletteEntries]);
    std::uint8_t* p = m_pPaletteData.get();
    for (int k = 0; k < PaletteCount; ++k) {
        m_ppPalettes[k] = p;
        p += 4 * kPalettes[k].entries;
    }

    p = m_ppPalettes[0];
    for (int i = 0; i < 256; ++i)
        Put(p, i, i, i);

    p = m_ppPalettes[1];
    // Each ramp starts at the corner where the one before ends: black, blue, cyan, green, red,
    // yellow, white.
    for (int t = 0; t < 256; ++t) Put(p, 0, 0, t);
    for (int t = 0; t < 256; ++t) Put(p, 0, t, 255);
    for (int t = 0; t < 256; ++t) Put(p, 0, 255, 255 - t);
    for (int t = 0; t < 256; ++t) Put(p, t, 255 - t, 0);
    for (int t = 0; t < 256; ++t) Put(p, 255, t, 0);
    for (int t = 0; t < 256; ++t) Put(p, 255, 255, t);

    p = m_ppPalettes[2];
    // Black lies in the middle, so a range symmetric about zero shows zero as black: with gamma 1,
    // contrast 1 and brightness 0, 0.5 * 511 is cut to index 255, which is (0, 0, 0).
    for (int t = 0; t < 256; ++t) Put(p, 0, 0, 255 - t);
    for (int t = 0; t < 256; ++t) Put(p, t, 0, 0);

    p = m_ppPalettes[3];
    for (int t = 0; t < 256; ++t) Put(p, 255, t, 0);
    for (int t = 0; t < 256; ++t) Put(p, 255 - t, 255, 0);
    for (int t = 0; t < 256; ++t) Put(p, 0, 255 - t, t);
    for (int t = 0; t < 256; ++t) Put(p, t, 0, 255);
    for (int t = 0; t < 256; ++t) Put(p, 255 - t, 0, 255 - t);

    p = m_ppPalettes[4];
    // Green reaches 255 / 3 = 85 here, the value the second ramp starts from; that ramp ends at 85
    // + 170 = 255.
    for (int t = 0; t < 256; ++t) Put(p, t, t / 3, 0);
    for (int t = 0; t < 256; ++t) Put(p, 255, 85 + 2 * t / 3, 0);
    for (int t = 0; t < 256; ++t) Put(p, 255, 255, t);

    p = m_ppPalettes[5];
    for (int t = 0; t < 256; ++t) Put(p, t, 255, 0);
    for (int t = 0; t < 256; ++t) Put(p, 255, 255 - t, 0);

    p = m_ppPalettes[6];
    Interpolated(p, {{0, 0, 0}, {95, 35, 129}, {201, 66, 69}, {250, 115, 13}, {255, 174, 33}, {255, 225, 125},
                     {255, 255, 255}});
    p = m_ppPalettes[7];
    Interpolated(p, {{31, 2, 101}, {21, 71, 129}, {24, 126, 139}, {44, 166, 134}, {83, 194, 121}, {145, 214, 104},
                     {233, 228, 89}});
}

std::int64_t CDataBitmap::DisplayPixels(std::uint64_t nx, std::uint64_t ny)
{
    const auto limit = static_cast<std::uint64_t>(CBitmap::kMaxPixels);
    // Dividing the limit instead of multiplying the sides keeps the test free of overflow. The
    // zero tests must come first, as ny is the divisor.
    if (nx == 0 || ny == 0 || nx > limit || ny > limit || nx > limit / ny)
        return 0;
    return static_cast<std::int64_t>(nx * ny);
}

std::uint64_t CDataBitmap::Fingerprint(const float* data, std::size_t count)
{
    ::Fingerprint h;
    for (std::size_t i = 0; i < count; ++i)
        h.Add(Load(data + i));
    return h.Value();
}

// With m_bLayout cleared, RenderPart refuses until a Render succeeds again.
void CDataBitmap::DropDisplayData()
{
    m_pDisplayData.reset();
    m_nDisplayNX = 0;
    m_nDisplayNY = 0;
    m_bLayout = false;
}

int CDataBitmap::SetData(const float* data, unsigned nx, unsigned ny, float zoom)
{
    return Render(data, nx, ny, zoom, nullptr);
}

// Only the coloured rectangle shrinks: the statistics and the automatic range still come from the
// whole picture, so colours agree between parts.
int CDataBitmap::SetDataPart(const float* data, unsigned nx, unsigned ny, float zoom, const CRect& part)
{
    return Render(data, nx, ny, zoom, &part);
}

// Needs nx and copy in m_layout already set. The modulo is not applied here; callers do that
// themselves.
float CDataBitmap::SourceValue(const float* data, unsigned c, unsigned r) const
{
    const float v = Load(data + static_cast<std::size_t>(r) * m_layout.nx + c);
    // A repeated pixel is the average of a box of one, as the resampling forms it (0 + v turns -0 into 0).
    return m_layout.copy ? v : 0.0f + v * 1.0f;
}

std::uint32_t CDataBitmap::Color(float v) const
{
    const Layout& l = m_layout;
    if (l.flat)
        return 0;
    float x = (v - l.lo) * l.inv;
    // Written as a negated test so that a NaN also becomes 0 and never reaches the index
    // conversion.
    if (!(x >= 0.0f))
        x = 0.0f;
    else if (x >= 1.0f)
        x = 1.0f;
    // Contrast comes after the first clamp, so x may pass 1 again; the clamp on y catches that
    // once brightness is added.
    x *= l.contrast;
    double y = std::pow(static_cast<double>(x), l.exponent) + static_cast<double>(l.brightness);
    if (!(y >= 0.0))
        y = 0.0;
    else if (y >= 1.0)
        y = 1.0;
    const int entries = static_cast<int>(l.colors.size());
    const int index = std::clamp(static_cast<int>(static_cast<float>(y) * static_cast<float>(entries - 1)), 0,
                                 entries - 1);
    return l.colors[static_cast<size_t>(index)];
}

int CDataBitmap::Render(const float* data, unsigned nx, unsigned ny, float zoom, const CRect* part)
{
    // The refusals from here to the box tables change no member, so an earlier picture survives
    // them.
    if (data == nullptr || nx == 0 || ny == 0)
        return 0;

    // Display size in single precision, truncated; a size beyond what a bitmap can hold is refused
    // before anything is allocated (the float-to-unsigned conversion would otherwise overflow).
    const float fx = static_cast<float>(nx) * zoom + 0.5f, fy = static_cast<float>(ny) * zoom + 0.5f;
    // The negated comparisons refuse a NaN zoom as well. The upper bound also lets the sizes be
    // cast to int later. 512 pixels at zoom 0.1 give 51.7, so 51.
    if (!(fx >= 1.0f) || !(fy >= 1.0f) || !(fx < 2147483648.0f) || !(fy < 2147483648.0f))
        return 0;
    const unsigned dnx = static_cast<unsigned>(fx), dny = static_cast<unsigned>(fy);
    const std::int64_t count = DisplayPixels(dnx, dny);
    if (count == 0)
        return 0;

    // Each display column j shows the box of source columns first[j] .. last[j], rows likewise.
    std::vector<unsigned> colFirst, colLast, rowFirst, rowLast;
    try {
        colFirst.resize(dnx), colLast.resize(dnx), rowFirst.resize(dny), rowLast.resize(dny);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    auto boxes = [](unsigned n, unsigned dn, std::vector<unsigned>& first, std::vector<unsigned>& last) {
        // Shrinking 4 to 2 gives r = 2 and the boxes 0..1 and 2..3. Enlarging 2 to 4 gives r = 0.5
        // and the single pixels 0, 0, 1, 1.
        const float r = static_cast<float>(n) / static_cast<float>(dn);
        for (unsigned j = 0; j < dn; ++j) {
            const unsigned f = std::min(static_cast<unsigned>(static_cast<float>(j) * r), n - 1);
            // Here l is the end of the box, exclusive; the next line makes it inclusive without
            // letting an unsigned 0 wrap round. The maximum with f then keeps at least one pixel
            // in the box.
            unsigned l = std::min(static_cast<unsigned>(static_cast<float>(j + 1) * r), n);
            l = l == 0 ? 0 : l - 1;
            first[j] = f;
            last[j] = std::max(l, f);
        }
    };
    boxes(nx, dnx, colFirst, colLast);
    boxes(ny, dny, rowFirst, rowLast);
    // Enlarging (or copying) gives every display pixel a box of one source pixel.
    const bool repeat = dnx >= nx && dny >= ny;
    const bool copy = dnx == nx && dny == ny;

    // SourceValue reads these fields during the statistics below, so they must be set before that
    // loop.
    m_layout.nx = nx;
    m_layout.ny = ny;
    m_layout.repeat = repeat;
    m_layout.copy = copy;
    // A modulo of 0 or one that is no number would make every value undefined and the picture vanish:
    // such a modulo wraps nothing.
    m_layout.wrap = m_bWrap && std::isfinite(m_fModulo) && m_fModulo != 0.0f;
    m_layout.modulo = m_fModulo;
    // The old values are freed before new ones are allocated, which keeps the peak memory down.
    // m_bLayout stays false until range and colours are known too.
    m_pDisplayData.reset();
    m_bLayout = false;
    m_nDisplayNX = dnx;
    m_nDisplayNY = dny;

    // The display values where the picture is made whole or the zoom averages: the part and the
    // statistics come from them. Where the zoom repeats pixels, a part needs only the source.
    if (part == nullptr || !repeat) {
        std::unique_ptr<float[]> display(new (std::nothrow) float[static_cast<size_t>(count)]());
        if (!display) {
            DropDisplayData();
            return 0;
        }
        m_pDisplayData = std::move(display);
        float* out = m_pDisplayData.get();
        if (copy) {
            for (std::int64_t i = 0; i < count; ++i)
                out[i] = Load(data + i);
        } else {
            for (unsigned i = 0; i < dny; ++i) {
                for (unsigned j = 0; j < dnx; ++j) {
                    const unsigned cols = colLast[j] - colFirst[j] + 1, rows = rowLast[i] - rowFirst[i] + 1;
                    // Each pixel of a 2 x 2 box weighs 0.25. The product is formed in 64 bits so
                    // that a large box cannot overflow it.
                    const float w = 1.0f / static_cast<float>(static_cast<std::uint64_t>(cols) * rows);
                    float sum = 0.0f;
                    for (unsigned r = rowFirst[i]; r <= rowLast[i]; ++r) {
                        const float* src = data + static_cast<std::size_t>(r) * nx;
                        for (unsigned c = colFirst[j]; c <= colLast[j]; ++c)
                            sum += Load(src + c) * w;
                    }
                    out[static_cast<std::size_t>(i) * dnx + j] = sum;
                }
            }
        }
        // Wrapping follows averaging, so it acts on displayed values. fmod keeps the sign: -7 with
        // modulo 5 becomes -2.
        if (m_layout.wrap)
            for (std::int64_t i = 0; i < count; ++i)
                out[i] = std::fmod(out[i], m_fModulo);
    }

    // Statistics of the displayed values. Where pixels repeat, each source pixel counts as often as the
    // display shows it: the same figures without visiting the zoomed picture.
    float vmin = 0.0f, vmax = 0.0f;
    double sum = 0.0, sum2 = 0.0;
    bool first = true;
    auto add = [&](float v, double times) {
        if (first) {
            vmin = vmax = v;
            first = false;
        } else {
            if (v < vmin) vmin = v;
            if (v > vmax) vmax = v;
        }
        sum += times * v;
        sum2 += times * (static_cast<double>(v) * v);
    };
    if (repeat) {
        // At 3:1 a source column is shown three times and so is a row, so the pixel counts 3 * 3 =
        // 9 times. The weights add up to count, the divisor of the mean.
        std::vector<std::uint32_t> colTimes(nx, 0), rowTimes(ny, 0);
        for (unsigned j = 0; j < dnx; ++j)
            ++colTimes[colFirst[j]];
        for (unsigned i = 0; i < dny; ++i)
            ++rowTimes[rowFirst[i]];
        for (unsigned r = 0; r < ny; ++r) {
            if (rowTimes[r] == 0)
                continue;
            for (unsigned c = 0; c < nx; ++c) {
                if (colTimes[c] == 0)
                    continue;
                float v = SourceValue(data, c, r);
                if (m_layout.wrap)
                    v = std::fmod(v, m_fModulo);
                add(v, static_cast<double>(colTimes[c]) * rowTimes[r]);
            }
        }
        // MakeImage looks up the source pixel of each display pixel in these tables. When
        // averaging they are empty and it reads m_pDisplayData instead.
        m_layout.column = std::move(colFirst);
        m_layout.row = std::move(rowFirst);
    } else {
        const float* out = m_pDisplayData.get();
        for (std::int64_t i = 0; i < count; ++i)
            add(out[i], 1.0);
        m_layout.column.clear();
        m_layout.row.clear();
    }
    const double mean = sum / static_cast<double>(count);
    m_fMin = vmin;
    m_fMax = vmax;
    // This is the sum over display pixels, so it grows with the zoom: at 2:1 it is four times the
    // source's sum.
    m_fTotal = static_cast<float>(sum);
    m_fMean = static_cast<float>(mean);
    // Rounding can push the variance of nearly constant data just below zero, where the root would
    // be NaN; fabs prevents that.
    m_fSDev = static_cast<float>(std::sqrt(std::fabs(sum2 / static_cast<double>(count) - mean * mean)));

    float lo = 0.0f, hi = 0.0f;
    // A manual range whose limits are no numbers shows the data's whole range.
    const bool manual = std::isfinite(m_fRangeMin) && std::isfinite(m_fRangeMax);
    // Mode 0 is the manual range, 1 the data's minimum to maximum, and any other value a range
    // symmetric about zero: data from -3 to 10 gives -10 to 10.
    switch (m_nRangeMode == 0 && !manual ? 1 : m_nRangeMode) {
    case 0:
        lo = m_fRangeMin;
        hi = m_fRangeMax;
        break;
    case 1:
        lo = vmin;
        hi = vmax;
        break;
    default:
        hi = std::max(std::fabs(vmin), std::fabs(vmax));
        lo = -hi;
        break;
    }
    // The negated test also catches a difference that is NaN, as when both limits are the same
    // infinity. Only a manual range can have lo above hi.
    if (!(vmax - vmin >= 0.0f) || lo > hi) {
        DropDisplayData();
        return 0;
    }

    // A negative number becomes a huge unsigned one, so any palette number outside 0 to 7 ends up
    // as 7.
    const unsigned palette = static_cast<unsigned>(m_nPalette) > 7u ? 7u : static_cast<unsigned>(m_nPalette);
    const int entries = kPalettes[palette].entries;
    // The colours are copied into the layout, so parts made later by RenderPart match this picture
    // even if m_nPalette has changed meanwhile.
    m_layout.colors.resize(static_cast<size_t>(entries));
    for (int k = 0; k < entries; ++k)
        m_layout.colors[static_cast<size_t>(k)] = GetPaletteColor(static_cast<int>(palette), k);
    const float d = hi - lo;
    m_layout.lo = lo;
    // A range this narrow is not divided by; Color returns black for every value instead.
    m_layout.flat = static_cast<double>(d) < 1e-30;
    m_layout.inv = m_layout.flat ? 0.0f : 1.0f / d;
    m_layout.exponent = static_cast<double>(1.0f / m_fGamma);
    m_layout.contrast = m_fContrast;
    m_layout.brightness = m_fBrightness;
    m_bLayout = true;

    const CRect whole(0, 0, static_cast<int>(dnx), static_cast<int>(dny));
    if (!MakeImage(data, part ? *part : whole)) {
        DropDisplayData();
        return 0;
    }
    return 1;
}

// Expects m_layout and the display size to be set. The new bitmap replaces m_Image only at the
// end, so a failed allocation leaves the held image and its rectangle as they were.
int CDataBitmap::MakeImage(const float* data, const CRect& wanted)
{
    const int W = static_cast<int>(m_nDisplayNX), H = static_cast<int>(m_nDisplayNY);
    CRect part;
    // A part off the picture makes an empty image of no size: nothing of the picture is held.
    if (!part.IntersectRect(wanted, CRect(0, 0, W, H)))
        part = CRect(0, 0, 0, 0);
    auto bitmap = std::make_unique<CBitmap>();
    if (!part.IsRectEmpty() && !bitmap->CreateBitmap(part.Width(), part.Height()))
        return 0;
    const Layout& l = m_layout;
    // Repeated pixels are mapped from the source, one colour per source pixel; averaged ones from the
    // display values.
    const float* display = l.repeat && data ? nullptr : m_pDisplayData.get();
    // In a picture 400 rows high, y = 0 shows display row 399.
    for (int y = part.top; y < part.bottom; ++y) {
        // Image rows run top to bottom, display rows bottom to top.
        const unsigned row = static_cast<unsigned>(H - 1 - y);
        std::uint32_t* dst = bitmap->GetRow(y - part.top);
        if (display) {
            const float* src = display + static_cast<std::size_t>(row) * m_nDisplayNX;
            for (int x = part.left; x < part.right; ++x)
                dst[x - part.left] = Color(src[x]);
            continue;
        }
        // A row that shows the source row of the row above is the row above again.
        if (y > part.top && l.row[row] == l.row[row + 1]) {
            // Display rows fall as y rises, so the image row above is row + 1, and y > part.top
            // ensures it is in this bitmap. At 16:1 about one row in sixteen is coloured afresh.
            std::memcpy(dst, bitmap->GetRow(y - part.top - 1), static_cast<size_t>(part.Width()) * sizeof *dst);
            continue;
        }
        // The inner loop advances x over the run of columns sharing source column c, at least by
        // one, so the outer loop always moves on.
        for (int x = part.left; x < part.right;) {
            const unsigned c = l.column[static_cast<size_t>(x)];
            float v = SourceValue(data, c, l.row[row]);
            if (l.wrap)
                v = std::fmod(v, l.modulo);
            const std::uint32_t color = Color(v);
            for (; x < part.right && l.column[static_cast<size_t>(x)] == c; ++x)
                dst[x - part.left] = color;
        }
    }
    if (part.IsRectEmpty())
        bitmap.reset();
    if (bitmap)
        m_Image.Attach(std::move(bitmap));
    else
        m_Image.Destroy();
    m_rcImage = part;
    // Set even for an empty part: the picture counts as made although no pixels are held.
    m_bImage = 1;
    return 1;
}

int CDataBitmap::RenderPart(const float* data, unsigned nx, unsigned ny, const CRect& part)
{
    // Range, colours and statistics stay those of the last Render. When averaging, the stored
    // display values are used and data may be null; when repeating, pixels are read from data
    // again.
    if (!m_bLayout || !m_bImage || nx != m_layout.nx || ny != m_layout.ny || (m_layout.repeat && data == nullptr))
        return 0;
    return MakeImage(data, part);
}

bool CDataBitmap::HoldsPart(const CRect& part) const
{
    if (!m_bImage)
        return false;
    CRect wanted;
    // A part wholly off the picture needs no pixels, so it counts as held.
    if (!wanted.IntersectRect(part, CRect(0, 0, static_cast<int>(m_nDisplayNX), static_cast<int>(m_nDisplayNY))))
        return true;
    CRect held;
    // The overlap equals the wanted part only if the held rectangle covers all of it. With 0..200
    // held both ways, 100..300 overlaps in 100..200 and is not held.
    return held.IntersectRect(wanted, m_rcImage) && held == wanted;
}

BOOL CDataBitmap::Draw(CDC* pDC, int width, int height, int srcX, int srcY) const
{
    // The top left of the held rectangle goes along with the full display size, so that the part
    // can be placed within the whole picture.
    return m_bImage ? BlitPicture(m_Image, m_rcImage.TopLeft(), m_nDisplayNX, m_nDisplayNY, pDC, width, height, srcX,
                                  srcY)
                    : 0;
}
