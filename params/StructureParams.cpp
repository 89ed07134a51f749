#include "params/StructureParams.h"

#include <algorithm>
#include <cmath>

namespace {

// Equal in the sense of atom-type reuse: differences formed in float, compared in double.
bool SameType(const CAtomType& t, int Z, float charge, float Biso, float occupancy)
{
    return t.m_nZ == Z && std::fabs(static_cast<double>(t.m_fBiso - Biso)) < 1e-5 &&
           std::fabs(static_cast<double>(t.m_fCharge - charge)) < 0.001 &&
           std::fabs(static_cast<double>(t.m_fOccupancy - occupancy)) < 0.001;
}

} // namespace

CAtomType::CAtomType() : CAtomType(nullptr) {}

CAtomType::CAtomType(CLogFile* log) : CParamBlock(log)
{
    m_strName = "Atom Type Parameters";
    m_nVersion = 2014122101;
}

CAtom::CAtom() : CAtom(nullptr) {}

CAtom::CAtom(CLogFile* log) : CParamBlock(log)
{
    m_strName = "Atom Parameters";
    m_nVersion = 2014122101;
}

CStructureParams::CStructureParams() = default;

CStructureParams::CStructureParams(const CStructureParams& other) : CParamBlock(other.m_pLog)
{
    TakeOver(other);
}

CStructureParams& CStructureParams::operator=(const CStructureParams& other)
{
    if (this != &other) {
        Clear();
        m_pLog = other.m_pLog;
        TakeOver(other);
    }
    return *this;
}

CStructureParams::~CStructureParams()
{
    Clear();
}

void CStructureParams::TakeOver(const CStructureParams& other)
{
    m_fCellA = other.m_fCellA;
    m_fCellB = other.m_fCellB;
    m_fCellC = other.m_fCellC;
    m_fAlpha = other.m_fAlpha;
    m_fBeta = other.m_fBeta;
    m_fGamma = other.m_fGamma;
    m_Atoms = other.m_Atoms;
    m_AtomTypes = other.m_AtomTypes;
    m_bProjectionDone = other.m_bProjectionDone;
    m_bProjectionValid = other.m_bProjectionValid;
    m_bImageValid = other.m_bImageValid;
}

void CStructureParams::Clear()
{
    m_Atoms.clear();
    m_AtomTypes.clear();
    m_bProjectionValid = 0;
    m_bProjectionDone = 0;
    m_bImageValid = 0;
}

int CStructureParams::FindAtomType(int Z, float charge, float Biso, float occupancy) const
{
    for (size_t t = 0; t < m_AtomTypes.size(); ++t) {
        if (SameType(m_AtomTypes[t], Z, charge, Biso, occupancy))
            return static_cast<int>(t);
    }
    return -1;
}

void CStructureParams::AddAtom(int Z, float charge, float Biso, float occupancy, float x, float y, float z)
{
    int t = FindAtomType(Z, charge, Biso, occupancy);
    if (t < 0) {
        CAtomType type(m_pLog);
        type.m_nZ = Z;
        type.m_fCharge = charge;
        type.m_fBiso = Biso;
        type.m_fOccupancy = occupancy;
        m_AtomTypes.push_back(type);
        t = static_cast<int>(m_AtomTypes.size()) - 1;
    }
    CAtom atom(m_pLog);
    atom.m_nType = t;
    atom.m_fX = x;
    atom.m_fY = y;
    atom.m_fZ = z;
    m_Atoms.push_back(atom);
    m_bProjectionValid = 0;
    m_bImageValid = 0;
}

int CStructureParams::CountAtomsOfType(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_AtomTypes.size())
        return 0;
    const CAtomType& ref = m_AtomTypes[static_cast<size_t>(i)];
    int n = 0;
    for (const CAtom& a : m_Atoms) {
        if (a.m_nType < 0 || static_cast<size_t>(a.m_nType) >= m_AtomTypes.size())
            continue;
        if (SameType(m_AtomTypes[static_cast<size_t>(a.m_nType)], ref.m_nZ, ref.m_fCharge, ref.m_fBiso,
                     ref.m_fOccupancy))
            ++n;
    }
    return n;
}

unsigned CStructureParams::GetMaxAtomsOfType() const
{
    unsigned most = 0;
    for (size_t t = 0; t < m_AtomTypes.size(); ++t)
        most = std::max(most, static_cast<unsigned>(CountAtomsOfType(static_cast<int>(t))));
    return most;
}
