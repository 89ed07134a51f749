// Projected structure pictures: refused axes, background, mirroring, a real SrTiO3 slice from the slice
// library, failing list entries, reuse of the structures' own pictures, and the atoms under a point.
#include "display/StructureBitmap.h"

#include "tests/dovrin/DovrinTestLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::uint32_t Pixel(const CStructureBitmap& b, int x, int y)
{
    return static_cast<const std::uint32_t*>(b.m_Image.GetBits())[static_cast<size_t>(y) * b.m_nImageW + x];
}

// A cubic cell of edge a (nm) with atoms (Z, fractional x, y, z).
struct Atom {
    int z;
    float x, y, zf;
};
void Fill(CStructureParams& s, float a, const std::vector<Atom>& atoms)
{
    s.m_fCellA = s.m_fCellB = s.m_fCellC = a;
    for (const Atom& at : atoms)
        ASSERT_EQ(s.AddAtom(at.z, 0.0f, 0.0f, 1.0f, at.x, at.y, at.zf), 1);
}

// A view settings block like the bitmap's, then changed by `change`.
void ChangeView(CStructureBitmap& b, void (*change)(CStructureViewParams&))
{
    CStructureViewParams v;
    ASSERT_GT(v.Allocate(), 0);
    v.CopyFrom(b.m_SVParams);
    change(v);
    b.SetViewParams(v);
}

// Opaque atoms, no borders, and each element in its own fixed colour.
void OpaqueElementColours(CStructureViewParams& v)
{
    v.m_nAlpha = 0;
    v.m_nScheme = 6;
    v.ApplyColorScheme(6, 0);
    v.m_fBorderWidth = 0.0f;
}

} // namespace

TEST(StructureBitmap, RefusedAxesAndSizesChangeNothing)
{
    CStructureBitmap b;
    const CV3D box(1, 1, 1), origin;
    struct Case {
        int p, h, w, ht;
        CV3D box;
    };
    for (const Case& c : {Case{3, 3, 8, 8, box}, Case{0, 1, 8, 8, box}, Case{4, 1, 8, 8, box}, Case{3, -3, 8, 8, box},
                          Case{3, 1, 0, 8, box}, Case{3, 1, 8, -1, box}, Case{3, 1, 8, 8, CV3D(0, 1, 1)},
                          Case{3, 1, 8, 8, CV3D(1, -1, 1)}}) {
        EXPECT_EQ(b.PrepareStructureImageXYZ(c.p, c.h, c.w, c.ht, c.box, origin), 0) << c.p << " " << c.h;
        EXPECT_EQ(b.m_bImage, 0);
        EXPECT_EQ(b.m_bRedraw, 1);
    }
    // The picture that exists stays when a size cannot be allocated.
    ASSERT_EQ(b.PrepareStructureImageXYZ(3, 1, 8, 8, box, origin), 1);
    EXPECT_EQ(b.PrepareStructureImageXYZ(3, 1, 65536, 65536, box, origin), 0);
    EXPECT_EQ(b.m_bImage, 1);
    EXPECT_EQ(b.m_nImageW, 8);
}

TEST(StructureBitmap, AnEmptyListGivesTheBackgroundWithoutTransparencyByte)
{
    CStructureBitmap b;
    ChangeView(b, [](CStructureViewParams& v) { v.m_nBackColor = 0x7F123456; });
    ASSERT_EQ(b.PrepareStructureImageXYZ(3, 1, 16, 9, CV3D(1, 1, 1), CV3D()), 1);
    EXPECT_EQ(b.m_nImageW, 16);
    EXPECT_EQ(b.m_nImageH, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(Pixel(b, x, y), 0x00123456u);
    EXPECT_EQ(b.GetSiteCount(), 0);
    EXPECT_EQ(b.GetSpeciesCount(), 0);
}

TEST(StructureBitmap, SeenFromBelowWithXToTheLeftTheAtomAppearsMirrored)
{
    CStructureParams s;
    Fill(s, 1.0f, {{79, 0.25f, 0.5f, 0.5f}});
    CStructureBitmap b;
    ChangeView(b, OpaqueElementColours);
    ASSERT_EQ(b.AllocateStructureList(1), 1);
    ASSERT_EQ(b.AddStructure(&s), 1);
    EXPECT_EQ(b.AddStructure(&s), 0);  // full
    const std::uint32_t gold = b.m_SVParams.GetAtomColor(79) & 0xFFFFFF, back = b.m_SVParams.m_nBackColor & 0xFFFFFF;
    ASSERT_NE(gold, back);

    ASSERT_EQ(b.PrepareStructureImageXYZ(3, 1, 100, 100, CV3D(1, 1, 1), CV3D()), 1);
    EXPECT_EQ(Pixel(b, 25, 49), gold);
    EXPECT_EQ(Pixel(b, 75, 49), back);

    ASSERT_EQ(b.PrepareStructureImageXYZ(-3, -1, 100, 100, CV3D(1, 1, 1), CV3D()), 1);
    EXPECT_EQ(Pixel(b, 75, 49), gold);
    EXPECT_EQ(Pixel(b, 25, 49), back);
}

TEST(StructureBitmap, ASrTiO3SliceFromTheSliceLibraryShowsSrWhereTheSrColumnsStand)
{
    using namespace dovrin_test;
    ASSERT_NE(Handle(), nullptr) << dlerror();
    ASSERT_EQ(LoadCell(Data("SrTiO3.cel"), DOVRIN_FILE_CEL), 0) << LastError();
    // Two by two cells along [001] as one slice: Sr columns, Ti-O columns and pure O columns.
    float u = 0, v = 0, w = 1, uu = 1, uv = 0, uw = 0, a = 2 * 0.3905f, bb = 2 * 0.3905f, c = 0.3905f;
    int err = -1;
    DOVRIN(TS_ORIENTCELL2)(&u, &v, &w, &uu, &uv, &uw, &a, &bb, &c, &err);
    ASSERT_EQ(err, 0) << LastError();
    int slices = 1;
    const int reverse = 0;
    DOVRIN(TS_SETSLICE_EQUIDIST)(&slices, &reverse, &err);
    ASSERT_EQ(err, 0) << LastError();
    ASSERT_EQ(slices, 1);
    int first = 1, unused1 = 0, unused2 = 0, count = 0;
    float thickness = 0;
    DOVRIN(TS_GETSLCINFO)(&first, &thickness, &unused1, &unused2, &count, &err);
    ASSERT_EQ(err, 0);
    ASSERT_GT(count, 0);
    std::vector<int> z(static_cast<size_t>(count));
    std::vector<float> t(3 * z.size()), p(3 * z.size());
    int got = 0;
    DOVRIN(TS_GETSLICEATOMS)(&first, &count, &got, z.data(), t.data(), p.data(), &err);
    ASSERT_EQ(err, 0);

    CStructureParams slice;
    slice.m_fCellA = a;
    slice.m_fCellB = bb;
    slice.m_fCellC = thickness;
    std::vector<std::array<float, 2>> sr;
    for (int i = 0; i < got; ++i) {
        ASSERT_EQ(slice.AddAtom(z[i], t[3 * i], t[3 * i + 1], t[3 * i + 2], p[3 * i], p[3 * i + 1], p[3 * i + 2]), 1);
        if (z[i] == 38)
            sr.push_back({p[3 * i], p[3 * i + 1]});
    }
    ASSERT_EQ(sr.size(), 4u);  // one Sr column per cell

    CStructureBitmap b;
    ChangeView(b, OpaqueElementColours);
    b.AllocateStructureList(1);
    b.AddStructure(&slice);
    const int size = 256;
    ASSERT_EQ(b.PrepareStructureImageXYZ(3, 1, size, size, CV3D(a, bb, thickness), CV3D()), 1);
    EXPECT_EQ(b.GetSpeciesCount(), 3);
    EXPECT_EQ(b.GetSiteCount(), 20);  // every atom of the four cells is a site of its own

    const std::uint32_t srColour = b.m_SVParams.GetAtomColor(38) & 0xFFFFFF;
    const std::uint32_t oColour = b.m_SVParams.GetAtomColor(8) & 0xFFFFFF;
    for (const auto& pos : sr) {
        // Picture row 0 is the top: y counts upward from the bottom row.
        const int px = static_cast<int>(pos[0] * size), py = size - 1 - static_cast<int>(pos[1] * size);
        EXPECT_EQ(Pixel(b, px, py), srColour) << pos[0] << ", " << pos[1];
        std::vector<CAtomType> types;
        ASSERT_EQ(b.GetAtomTypesAt(CPoint(px, py), types), 1);
        ASSERT_EQ(types.size(), 1u);
        EXPECT_EQ(types[0].m_nZ, 38);
    }
    // A pure O column between two Sr columns, and empty space between an Sr and an O column.
    EXPECT_EQ(Pixel(b, size / 4, size - 1), oColour);
    EXPECT_EQ(Pixel(b, size / 8, size - 1), b.m_SVParams.m_nBackColor & 0xFFFFFF);
    std::vector<CAtomType> none;
    ASSERT_EQ(b.GetAtomTypesAt(CPoint(size / 8, size - 1), none), 1);
    EXPECT_TRUE(none.empty());

    const std::string path = std::string(KESTRAN_BINARY_DIR) + "/display_srtio3_slice.png";
    EXPECT_EQ(b.m_Image.Save(path), S_OK);
    // The default look (half transparent, borders) for the eye as well.
    CStructureBitmap shown;
    shown.AllocateStructureList(1);
    shown.AddStructure(&slice);
    ASSERT_EQ(shown.PrepareStructureImageXYZ(3, 1, size, size, CV3D(a, bb, thickness), CV3D()), 1);
    EXPECT_EQ(shown.m_Image.Save(std::string(KESTRAN_BINARY_DIR) + "/display_srtio3_slice_default.png"), S_OK);
}

TEST(StructureBitmap, AFailingEntryLeavesItAndLaterStructuresOutButThePictureIsMade)
{
    CStructureParams s1, s3, empty;
    Fill(s1, 1.0f, {{79, 0.25f, 0.5f, 0.5f}});
    Fill(s3, 1.0f, {{8, 0.75f, 0.5f, 0.5f}});
    CStructureBitmap b;
    ChangeView(b, OpaqueElementColours);
    const std::uint32_t gold = b.m_SVParams.GetAtomColor(79) & 0xFFFFFF, back = b.m_SVParams.m_nBackColor & 0xFFFFFF;

    struct Case {
        const char* name;
        CStructureParams* middle;
    };
    // A null entry, and a structure whose cell cannot be projected.
    for (const Case& c : {Case{"null entry", nullptr}, Case{"cell without lengths", &empty}}) {
        ASSERT_EQ(b.AllocateStructureList(3), 1);
        b.AddStructure(&s1);
        b.AddStructure(c.middle);
        b.AddStructure(&s3);
        ASSERT_EQ(b.PrepareStructureImageXYZ(3, 1, 100, 100, CV3D(1, 1, 1), CV3D()), 1) << c.name;
        EXPECT_EQ(Pixel(b, 25, 49), gold) << c.name;
        EXPECT_EQ(Pixel(b, 75, 49), back) << c.name;
    }

    // Without the failing entry the third structure is drawn over the first.
    b.AllocateStructureList(2);
    b.AddStructure(&s1);
    b.AddStructure(&s3);
    ASSERT_EQ(b.PrepareStructureImageXYZ(3, 1, 100, 100, CV3D(1, 1, 1), CV3D()), 1);
    EXPECT_EQ(Pixel(b, 75, 49), b.m_SVParams.GetAtomColor(8) & 0xFFFFFF);
}

TEST(StructureBitmap, OnlyEntriesWithinTheCapacityAreRead)
{
    CStructureParams s;
    Fill(s, 1.0f, {{79, 0.5f, 0.5f, 0.5f}});
    CStructureBitmap b;
    ASSERT_EQ(b.AllocateStructureList(1), 1);
    b.AddStructure(&s);
    b.m_nStructures = 5;  // an owner's miscount: the array has room for one
    ASSERT_EQ(b.PrepareStructureImageXYZ(3, 1, 10, 10, CV3D(1, 1, 1), CV3D()), 1);
    EXPECT_EQ(b.GetSiteCount(), 1);
    EXPECT_EQ(b.GetSpeciesCount(), 1);
    std::vector<CAtomType> types;
    EXPECT_EQ(b.GetAtomTypesAt(CPoint(5, 4), types), 1);
    b.m_nStructures = -2;
    EXPECT_EQ(b.GetSiteCount(), 0);
}

TEST(StructureBitmap, SchemeChangesRedrawEveryStructureAndUnchangedSettingsReuseTheirPictures)
{
    CStructureParams s1, s2;
    Fill(s1, 1.0f, {{79, 0.25f, 0.5f, 0.5f}});
    Fill(s2, 1.0f, {{8, 0.75f, 0.5f, 0.5f}});
    CStructureBitmap b;
    b.AllocateStructureList(2);
    b.AddStructure(&s1);
    b.AddStructure(&s2);
    ASSERT_EQ(b.PrepareStructureImageXYZ(3, 1, 50, 50, CV3D(1, 1, 1), CV3D()), 1);
    EXPECT_EQ(b.m_bRedraw, 0);
    EXPECT_EQ(s1.m_bImageValid, 1);
    EXPECT_EQ(s2.m_bImageValid, 1);

    // Mark both structures' own pictures: a reused picture carries the mark into the result.
    const std::uint32_t mark = 0x0000FF00u;
    s1.m_pImage[0] = mark;
    s2.m_pImage[1] = mark;
    ChangeView(b, [](CStructureViewParams&) {});  // equal settings: no redraw
    EXPECT_EQ(b.m_bRedraw, 0);
    ASSERT_EQ(b.PrepareStructureImageXYZ(3, 1, 50, 50, CV3D(1, 1, 1), CV3D()), 1);
    EXPECT_EQ(Pixel(b, 0, 0), mark);
    EXPECT_EQ(Pixel(b, 1, 0), mark);

    ChangeView(b, [](CStructureViewParams& v) {
        v.m_nScheme = 2;
        v.ApplyColorScheme(2, v.m_nAlpha);
    });
    EXPECT_EQ(b.m_bRedraw, 1);
    ASSERT_EQ(b.PrepareStructureImageXYZ(3, 1, 50, 50, CV3D(1, 1, 1), CV3D()), 1);
    EXPECT_NE(Pixel(b, 0, 0), mark);
    EXPECT_NE(Pixel(b, 1, 0), mark);
    EXPECT_EQ(s1.m_bImageValid, 1);
    EXPECT_EQ(b.m_bRedraw, 0);
}

TEST(StructureBitmap, SlicesAlongZUseTheirOwnThicknessOnlyWhenSeveralAreListed)
{
    CStructureParams s1, s2;
    Fill(s1, 1.0f, {{8, 0.5f, 0.5f, 0.5f}});
    Fill(s2, 1.0f, {{8, 0.5f, 0.5f, 0.5f}});
    s1.m_fCellC = 0.2f;
    s2.m_fCellC = 0.3f;
    CStructureBitmap b;
    b.AllocateStructureList(2);
    b.AddStructure(&s1);
    ASSERT_EQ(b.PrepareStructureImageXYZ(3, 1, 20, 20, CV3D(1, 1, 0.7f), CV3D()), 1);
    EXPECT_FLOAT_EQ(s1.m_vProjBox.z, 0.7f);
    b.AddStructure(&s2);
    ASSERT_EQ(b.PrepareStructureImageXYZ(3, 1, 20, 20, CV3D(1, 1, 0.7f), CV3D()), 1);
    EXPECT_FLOAT_EQ(s1.m_vProjBox.z, 0.2f);
    EXPECT_FLOAT_EQ(s2.m_vProjBox.z, 0.3f);
    // Along x the box depth holds for every structure.
    ASSERT_EQ(b.PrepareStructureImageXYZ(1, 2, 20, 20, CV3D(1, 1, 0.7f), CV3D()), 1);
    EXPECT_FLOAT_EQ(s1.m_vProjBox.z, 0.7f);
}

TEST(StructureBitmap, AtomsUnderAPointIncludePeriodicImagesAcrossTheEdges)
{
    // A site 0.01 nm from the left edge of a 1 nm box, 100 pixels wide: a point 0.01 nm inside the right
    // edge (column 99) is 0.02 nm from the site's image beyond the right edge.
    CStructureParams s;
    Fill(s, 1.0f, {{14, 0.01f, 0.5f, 0.5f}});
    CStructureBitmap b;
    b.AllocateStructureList(1);
    b.AddStructure(&s);
    b.m_SVParams.m_fMinRadius = b.m_SVParams.m_fMaxRadius = 0.03f;
    ASSERT_EQ(b.PrepareStructureImageXYZ(3, 1, 100, 100, CV3D(1, 1, 1), CV3D()), 1);
    const int row = 100 - 1 - 50;  // v = 0.5
    std::vector<CAtomType> types;
    ASSERT_EQ(b.GetAtomTypesAt(CPoint(99, row), types), 1);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].m_nZ, 14);
    EXPECT_FLOAT_EQ(types[0].m_fOccupancy, 1.0f);

    b.m_SVParams.m_fMinRadius = b.m_SVParams.m_fMaxRadius = 0.015f;
    ASSERT_EQ(b.GetAtomTypesAt(CPoint(99, row), types), 1);
    EXPECT_TRUE(types.empty());

    // The last row and column are inside; a row or column past the picture is refused.
    EXPECT_EQ(b.GetAtomTypesAt(CPoint(99, 99), types), 1);
    EXPECT_EQ(b.GetAtomTypesAt(CPoint(0, 0), types), 1);
    EXPECT_EQ(b.GetAtomTypesAt(CPoint(0, 100), types), 0);
    EXPECT_EQ(b.GetAtomTypesAt(CPoint(100, 0), types), 0);
    EXPECT_EQ(b.GetAtomTypesAt(CPoint(-1, 0), types), 0);
    EXPECT_EQ(b.GetAtomTypesAt(CPoint(0, -1), types), 0);
    CStructureBitmap blank;
    EXPECT_EQ(blank.GetAtomTypesAt(CPoint(0, 0), types), 0);
}

// Only the part of a structure picture in view is made: each of its pixels is the whole picture's, for
// discs that wrap across the edges, split by occupancy, with borders, blended over each other, a
// structure listed twice, discs larger than the picture, and parts at every place; a part made later
// is the whole picture's too.
TEST(StructureBitmap, EveryPixelOfAPartIsTheWholePicturesPixel)
{
    CStructureParams edge, middle;
    Fill(edge, 1.0f, {{79, 0.02f, 0.5f, 0.5f}, {8, 0.97f, 0.03f, 0.5f}, {38, 0.5f, 0.99f, 0.25f}});
    Fill(middle, 1.0f, {{22, 0.4f, 0.45f, 0.5f}, {8, 0.6f, 0.55f, 0.5f}});
    // Half titanium, half oxygen on one site: the disc is split.
    ASSERT_EQ(middle.AddAtom(22, 0.0f, 0.0f, 0.5f, 0.3f, 0.25f, 0.5f), 1);
    ASSERT_EQ(middle.AddAtom(8, 0.0f, 0.0f, 0.5f, 0.3f, 0.25f, 0.5f), 1);
    struct Case {
        const char* name;
        int width, height;
        float radius;
    };
    const Case cases[] = {
        {"a picture at zoom 1", 96, 72, 0.06f},
        {"zoomed: discs of many pixels, borders", 480, 360, 0.08f},
        {"discs larger than the picture", 40, 30, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto setUp = [&](CStructureBitmap& b) {
            b.AllocateStructureList(3);
            b.AddStructure(&edge);
            b.AddStructure(&middle);
            b.AddStructure(&edge);
            ChangeView(b, [](CStructureViewParams& v) {
                v.m_fBorderWidth = 2.0f;
                v.m_nBorderColor = 0x40FF8000u;
            });
            b.m_SVParams.m_fMinRadius = b.m_SVParams.m_fMaxRadius = c.radius;
            b.m_bRedraw = 1;
        };
        CStructureBitmap whole;
        setUp(whole);
        const int W = c.width, H = c.height;
        ASSERT_EQ(whole.PrepareStructureImageXYZ(3, 1, W, H, CV3D(1, 1, 1), CV3D()), 1);
        const CRect parts[] = {CRect(0, 0, W / 3, H / 4), CRect(W - 9, H - 5, W + 10, H + 10),
                               CRect(W / 4, H / 3, W / 4 + W / 2, H / 3 + 7), CRect(-2, -2, W + 2, H + 2),
                               CRect(W + 1, 0, W + 5, 4)};
        for (const CRect& part : parts) {
            SCOPED_TRACE(testing::Message() << "part " << part.left << "," << part.top << " " << part.Width() << "x"
                                            << part.Height());
            CStructureBitmap partial;
            setUp(partial);
            ASSERT_EQ(partial.PrepareStructureImagePart(3, 1, W, H, CV3D(1, 1, 1), CV3D(), part), 1);
            EXPECT_EQ(partial.m_nImageW, W);
            EXPECT_EQ(partial.m_nImageH, H);
            CRect held;
            if (!held.IntersectRect(part, CRect(0, 0, W, H)))
                held = CRect(0, 0, 0, 0);
            EXPECT_EQ(partial.m_rcImage, held);
            EXPECT_TRUE(partial.HoldsPart(part));
            auto same = [&](const CStructureBitmap& b, const CRect& r) {
                int wrong = 0;
                for (int y = r.top; y < r.bottom; ++y)
                    for (int x = r.left; x < r.right; ++x)
                        wrong += static_cast<const std::uint32_t*>(b.m_Image.GetBits())[size_t(y - r.top) * r.Width() + size_t(x - r.left)] !=
                                 Pixel(whole, x, y);
                return wrong;
            };
            EXPECT_EQ(same(partial, held), 0);
            // Scrolled on: the middle of the picture.
            const CRect next(W / 2 - 10, H / 2 - 6, W / 2 + 10, H / 2 + 6);
            ASSERT_EQ(partial.RenderPart(next), 1);
            EXPECT_EQ(partial.m_rcImage, next);
            EXPECT_EQ(same(partial, next), 0);
        }
    }
    CStructureBitmap none;
    EXPECT_EQ(none.RenderPart(CRect(0, 0, 4, 4)), 0);
}
