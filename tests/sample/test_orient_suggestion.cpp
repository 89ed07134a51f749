// The orientation and supercell suggestion on cells whose lattice vectors are known by hand.
#include "../support/TestFiles.h"
#include "../ui/UiFixture.h"

#include "params/LogFile.h"
#include "sample/dialogs/OrientCellDlg.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

class OrientSuggestionTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        log.SetPath(scratch.file("Log.txt"));
        dlg.m_pLog = &log;
    }
    void Cell(float a, float b, float c, float alpha, float beta, float gamma)
    {
        CStructureParams& s = dlg.m_InStruct;
        s.m_fCellA = a, s.m_fCellB = b, s.m_fCellC = c;
        s.m_fAlpha = alpha, s.m_fBeta = beta, s.m_fGamma = gamma;
    }
    // The log's entries without their time stamps.
    std::vector<std::string> Lines()
    {
        std::ifstream in(scratch.file("Log.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const size_t colon = line.find(": ");
            if (!line.empty())
                lines.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
        }
        return lines;
    }
    static void ExpectVector(const CV3D& v, float x, float y, float z, float tolerance = 0.0f)
    {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }

    testsupport::ScratchDir scratch;
    CLogFile log;
    COrientCellDlg dlg;
};

TEST_F(OrientSuggestionTest, UpAxisAndSizeForKnownLattices)
{
    const float root2 = std::sqrt(2.0f), root3 = std::sqrt(3.0f);
    struct Case {
        const char* what;
        float cell[6];
        CV3D projection;
        CV3D up, size;  // expected
    };
    const Case cases[] = {
        // b is the shortest in-plane vector with a perpendicular partner (a).
        {"cubic [001]", {0.5f, 0.5f, 0.5f, 90, 90, 90}, {0, 0, 1}, {0, 1, 0}, {0.5f, 0.5f, 0.5f}},
        {"cubic [002]: c is the length of the unreduced axis", {0.5f, 0.5f, 0.5f, 90, 90, 90}, {0, 0, 2},
         {0, 1, 0}, {0.5f, 0.5f, 1.0f}},
        // a + b has length a; b - a (length a√3) is perpendicular to it.
        {"hexagonal [001]", {0.3f, 0.3f, 0.5f, 90, 90, 120}, {0, 0, 1}, {1, 1, 0}, {0.3f * root3, 0.3f, 0.5f}},
        // In the (110) plane: c (length a) and [1-10] (length a√2).
        {"cubic [110]", {0.3905f, 0.3905f, 0.3905f, 90, 90, 90}, {1, 1, 0}, {0, 0, 1},
         {0.3905f * root2, 0.3905f, 0.3905f * root2}},
        // Orthorhombic [001]: the shorter of a, b is up.
        {"orthorhombic [001]", {0.6f, 0.4f, 0.3f, 90, 90, 90}, {0, 0, 1}, {0, 1, 0}, {0.6f, 0.4f, 0.3f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cell(c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5]);
        CV3D up(9, 9, 9), size;
        EXPECT_EQ(dlg.SuggestOrientSize(c.projection, up, size), 1);
        ExpectVector(up, c.up.x, c.up.y, c.up.z);
        ExpectVector(size, c.size.x, c.size.y, c.size.z, 2e-6f);
    }
    EXPECT_TRUE(Lines().empty());
    // The basis used is kept in the structure: columns a, b, c.
    EXPECT_FLOAT_EQ(dlg.m_InStruct.m_afBasis[0], 0.6f);
    EXPECT_NEAR(dlg.m_InStruct.m_afBasis[4], 0.4f, 1e-7f);
}

TEST_F(OrientSuggestionTest, SizeAlongARequestedUpAxis)
{
    Cell(0.5f, 0.5f, 0.5f, 90, 90, 90);
    CV3D up(0, 2, 0), size;
    EXPECT_EQ(dlg.SuggestSize(CV3D(0, 0, 1), up, size), 1);
    ExpectVector(up, 0, 1, 0);
    ExpectVector(size, 0.5f, 0.5f, 0.5f, 1e-6f);

    // Up along a face diagonal: [110] of length a√2 with [-110] beside it.
    up = CV3D(1, 1, 0);
    EXPECT_EQ(dlg.SuggestSize(CV3D(0, 0, 1), up, size), 1);
    ExpectVector(up, 1, 1, 0);
    ExpectVector(size, 0.5f * std::sqrt(2.0f), 0.5f * std::sqrt(2.0f), 0.5f, 1e-6f);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(OrientSuggestionTest, UpParallelToTheProjectionFallsBackToTheFullSearch)
{
    Cell(0.5f, 0.5f, 0.5f, 90, 90, 90);
    CV3D up(0, 0, 3), size;
    EXPECT_EQ(dlg.SuggestSize(CV3D(0, 0, 1), up, size), 1);
    ExpectVector(up, 0, 1, 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "ERROR: COrientCellDlg::SuggestSize input projection and up-orientation are co-linear, "
                           "calling SuggestOrientSize."}));
}

TEST_F(OrientSuggestionTest, AntiparallelUpFindsNoPair)
{
    Cell(0.5f, 0.5f, 0.5f, 90, 90, 90);
    CV3D up(0, 0, -1), size(7, 7, 7);
    EXPECT_EQ(dlg.SuggestSize(CV3D(0, 0, 1), up, size), 0);
    ExpectVector(up, 0, 0, -1);
    ExpectVector(size, 7, 7, 0.5f);  // only c is set
    // 7 nm reach over 0.5 nm: 14 cells each way, the in-plane points of the box but the origin.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"ERROR: COrientCellDlg::SuggestSize found no orthogonal pair in the "
                                                 "requested orientation from 840 lattice vectors in the projection "
                                                 "plane."}));
}

TEST_F(OrientSuggestionTest, InvalidOrUnsearchableCellsLeaveTheOutputsAlone)
{
    struct Case {
        const char* what;
        float cell[6];
        const char* line;
    };
    const Case cases[] = {
        {"zero angle", {0.5f, 0.5f, 0.5f, 0, 90, 90}, "found invalid structure basis."},
        {"zero length", {0.0f, 0.5f, 0.5f, 90, 90, 90}, "found invalid structure basis."},
        {"infinite length", {INFINITY, 0.5f, 0.5f, 90, 90, 90}, "found invalid structure basis."},
        {"huge lengths overflow the determinant", {1e30f, 1e30f, 1e30f, 90, 90, 90}, "found invalid structure basis."},
        {"edges too short to search", {1e-6f, 1e-6f, 1e-6f, 90, 90, 90}, "cannot search a cell this small."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(scratch.file("Log.txt").c_str());
        Cell(c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5]);
        CV3D up(1, 2, 3), size(4, 5, 6);
        EXPECT_EQ(dlg.SuggestOrientSize(CV3D(0, 0, 1), up, size), 0);
        EXPECT_EQ(dlg.SuggestSize(CV3D(0, 0, 1), up, size), 0);
        ExpectVector(up, 1, 2, 3);
        ExpectVector(size, 4, 5, 6);
        const std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], std::string("ERROR: COrientCellDlg::SuggestOrientSize ") + c.line);
        EXPECT_EQ(lines[1], std::string("ERROR: COrientCellDlg::SuggestSize ") + c.line);
    }
}

TEST_F(OrientSuggestionTest, FallbacksWithoutAPerpendicularPair)
{
    // Cubic 8 nm: only the first shell lies within reach.
    Cell(8.0f, 8.0f, 8.0f, 90, 90, 90);

    // [111]: the six <1-10> vectors lie in the plane, 60 degrees apart, none perpendicular to another.
    CV3D up, size;
    EXPECT_EQ(dlg.SuggestOrientSize(CV3D(1, 1, 1), up, size), 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"ERROR: COrientCellDlg::SuggestOrientSize found no orthogonal pair "
                                                 "from 6 lattice vectors in the projection plane."}));
    EXPECT_EQ(up.x + up.y + up.z, 0.0f);
    EXPECT_EQ(std::fabs(up.x) + std::fabs(up.y) + std::fabs(up.z), 2.0f);
    EXPECT_NEAR(size.y, 8.0f * std::sqrt(2.0f), 1e-5f);
    // Across the up axis the others reach |v| sin 60 degrees.
    EXPECT_NEAR(size.x, 8.0f * std::sqrt(2.0f) * std::sqrt(3.0f) / 2.0f, 1e-4f);
    EXPECT_NEAR(size.z, 8.0f * std::sqrt(3.0f), 1e-5f);

    // An axis that no lattice vector within reach is perpendicular to: up b, all sizes the axis length.
    std::remove(scratch.file("Log.txt").c_str());
    const CV3D odd(0.31f, 0.57f, 1.0f);
    const float length = 8.0f * std::sqrt(0.31f * 0.31f + 0.57f * 0.57f + 1.0f);
    EXPECT_EQ(dlg.SuggestOrientSize(odd, up, size), 0);
    ExpectVector(up, 0, 1, 0);
    ExpectVector(size, length, length, length, 1e-5f);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "ERROR: COrientCellDlg::SuggestOrientSize found no periodic cell in the given orientation.",
                           "ERROR: COrientCellDlg::SuggestOrientSize found no orthogonal pair from 0 lattice vectors "
                           "in the projection plane."}));
    // Along b itself the fallback up is a.
    EXPECT_EQ(dlg.SuggestOrientSize(CV3D(0, 1, 0), up, size), 1);  // a and c are in the plane
}

}  // namespace
