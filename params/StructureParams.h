// Atomic structure: a cell, its atom types and its atoms (fractional positions), and the projection
// of the structure into a box with its atom sites and its own 0xTTRRGGBB image.
// Slice records keep the atoms of their slice in one of these and store them in the slice file.
#pragma once

#include "params/ParamBlock.h"
#include "params/V3D.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAlphaBlendTable;
class CStructureViewParams;

// One kind of atom: element, ionic charge, Debye-Waller parameter and occupancy.
class CAtomType : public CParamBlock {
public:
    static constexpr int MaxZ = 128;

    CAtomType();
    explicit CAtomType(CLogFile* log);

    // Element symbol with the charge, e.g. "Fe3+", "O2-", "H1.2+".
    std::string GetLabel() const;
    // GetLabel, "_" and the occupancy, e.g. "Fe3+_0.5".
    std::string GetLabelWithOccupancy() const;

    int m_nZ = 0;              // atomic number, 0 (vacancy) to 128
    float m_fCharge = 0.0f;    // ionic charge
    float m_fBiso = 0.0f;      // nm^2
    float m_fOccupancy = 0.0f;
};

// One atom: index into the structure's atom types and position as fractions of the cell lengths.
// In the projected list the position holds the box coordinates (u, v, w) instead.
class CAtom : public CParamBlock {
public:
    CAtom();
    explicit CAtom(CLogFile* log);

    int m_nType = -1;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fZ = 0.0f;
};

// Projected atoms drawn as one disc: indices into the projected atoms, in descending Z.
class CAtomSite {
public:
    std::vector<int> m_Atoms;
    float m_fOccupancy = 0.0f;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fZ = 0.0f;
};

class CStructureParams : public CParamBlock {
public:
    // The empty image pixel: fully transparent black.
    static constexpr std::uint32_t EmptyPixel = 0xFF000000u;
    // Largest number of cell repeats a projection may walk through.
    static constexpr int64_t MaxCellRepeats = int64_t(1) << 24;
    // Largest number of atom positions (atoms times repeats) a projection may test.
    static constexpr int64_t MaxProjectionSteps = int64_t(1) << 28;
    // Largest image, in pixels: the size of the largest bitmap the graphics layer makes.
    static constexpr int64_t MaxImagePixels = int64_t(1) << 28;

    CStructureParams();
    // Takes over everything but the basis, which becomes the identity; an owned blend table is
    // duplicated, a borrowed one is shared.
    CStructureParams(const CStructureParams& other);
    // Clears, then takes over as the copy constructor does; keeps its own basis.
    CStructureParams& operator=(const CStructureParams& other);
    ~CStructureParams();

    // Empties atoms, types, projection and image and releases the blend table; cell and basis stay.
    void Clear();
    // Appends an atom, reusing the first equal atom type or appending a new one.
    // 0 (nothing added) for an atomic number outside 0 .. 128.
    int AddAtom(int Z, float charge, float Biso, float occupancy, float x, float y, float z);
    // Index of the first atom type equal to the given values, or -1.
    int FindAtomType(int Z, float charge, float Biso, float occupancy) const;
    // Atoms whose type equals type i (0 when i lies outside the types).
    int CountAtomsOfType(int i) const;
    unsigned GetMaxAtomsOfType() const;
    // Labels with summed occupancies per element, heaviest first, e.g. "Sr_1 Ti_1 O_3"; "vacuum" when empty.
    std::string GetCompositionString() const;
    // Columns of the row-by-row matrix are the cell vectors (a along x, b in the x-y plane).
    // 0 with the matrix untouched for non-positive lengths or angles that form no cell.
    int GetCellBasis(float (&basis)[9]) const;

    // Projects the atoms along dir with the horizontal axis horizontal into a box (nm) whose corner
    // lies at origin (nm), sorts them by depth and groups them into sites. 1 when the projection
    // is in place; 0 for zero or parallel axes, a cell without positive lengths, a box without a
    // positive size, or a box that needs too many cell repeats.
    int PrepareProjection(const CV3D& dir, const CV3D& horizontal, const CV3D& box, const CV3D& origin,
                          int unused = 1);
    // 1 added, -1 no site, -2 no such projected atom or no atom types, -3 too far, -4 over-occupied.
    int AddToSite(CAtomSite* site, int i);
    // Appends the atom types of site s to list, merging equal elements and charges; nothing for a bad index.
    void GetSiteAtomTypes(int s, std::vector<CAtomType>& list) const;

    // A zeroed image of width x height (none for a zero size); 0 for a negative or too large size.
    int AllocateBitmap(int width, int height);
    void ReleaseAlphaBlendTable();

    // Drawing of the sites into the image: defined in the drawing library (params/draw, link
    // kestran_params_draw), so that the records themselves need no graphics.
    void InitBitmap();
    int DrawToBitmap(const CStructureViewParams* view, int width, int height);
    // 1 when a disc was drawn; 0 without view, image or blend table, for a bad index or an empty site.
    int DrawAtomSite(int s, const CStructureViewParams* view);
    // The sites drawn into `out` (partW x partH, row by row, first row at the top), the part of a
    // width x height picture whose top-left corner is (x0, y0): each of its pixels is the one
    // DrawToBitmap makes there, without the picture being made. 1, or 0 as DrawToBitmap.
    int DrawToPart(const CStructureViewParams* view, int width, int height, int x0, int y0, int partW, int partH,
                   std::uint32_t* out) const;

    int m_bProjectionValid = 0;
    int m_bImageValid = 0;
    float m_fCellA = 0.0f, m_fCellB = 0.0f, m_fCellC = 0.0f;          // nm
    float m_fAlpha = 90.0f, m_fBeta = 90.0f, m_fGamma = 90.0f;       // degrees
    float m_afBasis[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};                 // row by row
    CV3D m_vProjDir;
    CV3D m_vProjHorizontal;
    CV3D m_vProjBox;
    float m_afRepeatMin[3] = {0, 0, 0};
    float m_afRepeatMax[3] = {0, 0, 0};
    CV3D m_vProjOrigin;
    int m_bProjectionDone = 0;
    std::vector<CAtom> m_Atoms;
    std::vector<CAtomType> m_AtomTypes;
    std::vector<CAtom> m_ProjAtoms;
    std::vector<CAtomSite> m_Sites;
    CAlphaBlendTable* m_pAlphaBlend = nullptr;  // owned only when m_bOwnAlphaBlend is set
    int m_bOwnAlphaBlend = 0;
    int m_nImageWidth = 0, m_nImageHeight = 0;
    std::unique_ptr<std::uint32_t[]> m_pImage;  // row by row, first row at the top

private:
    struct DrawTarget;  // where a disc's pixels go (the drawing library)
    int DrawSiteInto(int s, const CStructureViewParams* view, const DrawTarget& target) const;
    void TakeOver(const CStructureParams& other);
    void FreeImage();
    // The type of projected atom i, or null when either index is out of range.
    const CAtomType* ProjectedType(int i) const;
};
