// Atomic structure: a cell, its atom types and its atoms (fractional positions).
// Slice records keep the atoms of their slice in one of these and store them in the slice file.
#pragma once

#include "params/ParamBlock.h"

#include <vector>

// One kind of atom: element, ionic charge, Debye-Waller parameter and occupancy.
class CAtomType : public CParamBlock {
public:
    CAtomType();
    explicit CAtomType(CLogFile* log);

    int m_nZ = 0;              // atomic number, 0 (vacancy) to 128
    float m_fCharge = 0.0f;    // ionic charge
    float m_fBiso = 0.0f;      // nm^2
    float m_fOccupancy = 0.0f;
};

// One atom: index into the structure's atom types and position as fractions of the cell lengths.
class CAtom : public CParamBlock {
public:
    CAtom();
    explicit CAtom(CLogFile* log);

    int m_nType = -1;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fZ = 0.0f;
};

class CStructureParams : public CParamBlock {
public:
    CStructureParams();
    // Copies log, cell, atoms, atom types and the projection state; the basis becomes the identity.
    CStructureParams(const CStructureParams& other);
    // Clears, then takes over as the copy constructor does; keeps its own basis.
    CStructureParams& operator=(const CStructureParams& other);
    ~CStructureParams();

    // Empties atoms and atom types and invalidates the projection; the cell stays.
    void Clear();
    // Appends an atom, reusing the first equal atom type or appending a new one.
    void AddAtom(int Z, float charge, float Biso, float occupancy, float x, float y, float z);
    // Index of the first atom type equal to the given values, or -1.
    int FindAtomType(int Z, float charge, float Biso, float occupancy) const;
    // Atoms whose type equals type i (0 when i lies outside the types).
    int CountAtomsOfType(int i) const;
    unsigned GetMaxAtomsOfType() const;

    int m_bProjectionValid = 0;
    int m_bImageValid = 0;
    float m_fCellA = 0.0f, m_fCellB = 0.0f, m_fCellC = 0.0f;          // nm
    float m_fAlpha = 90.0f, m_fBeta = 90.0f, m_fGamma = 90.0f;       // degrees
    float m_afBasis[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};                 // row by row
    int m_bProjectionDone = 0;
    std::vector<CAtom> m_Atoms;
    std::vector<CAtomType> m_AtomTypes;

private:
    void TakeOver(const CStructureParams& other);
};
