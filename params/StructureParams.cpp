#include "params/StructureParams.h"

#include "params/AlphaBlendTable.h"
#include "platform/Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Symbols by atomic number; 113 .. 128 carry the provisional names the structure files use.
constexpr const char* kElementSymbols[] = {
    "Void", "H",   "He",  "Li",  "Be",  "B",   "C",   "N",   "O",   "F",   "Ne",  "Na",  "Mg",  "Al",  "Si",
    "P",    "S",   "Cl",  "Ar",  "K",   "Ca",  "Sc",  "Ti",  "V",   "Cr",  "Mn",  "Fe",  "Co",  "Ni",  "Cu",
    "Zn",   "Ga",  "Ge",  "As",  "Se",  "Br",  "Kr",  "Rb",  "Sr",  "Y",   "Zr",  "Nb",  "Mo",  "Tc",  "Ru",
    "Rh",   "Pd",  "Ag",  "Cd",  "In",  "Sn",  "Sb",  "Te",  "I",   "Xe",  "Cs",  "Ba",  "La",  "Ce",  "Pr",
    "Nd",   "Pm",  "Sm",  "Eu",  "Gd",  "Tb",  "Dy",  "Ho",  "Er",  "Tm",  "Yb",  "Lu",  "Hf",  "Ta",  "W",
    "Re",   "Os",  "Ir",  "Pt",  "Au",  "Hg",  "Tl",  "Pb",  "Bi",  "Po",  "At",  "Rn",  "Fr",  "Ra",  "Ac",
    "Th",   "Pa",  "U",   "Np",  "Pu",  "Am",  "Cm",  "Bk",  "Cf",  "Es",  "Fm",  "Md",  "No",  "Lr",  "Rf",
    "Db",   "Sg",  "Bh",  "Hs",  "Mt",  "Ds",  "Rg",  "Cn",  "Uut", "Uuq", "Uup", "Uuh", "Uus", "Uuo", "Uun",
    "Udc",  "Udu", "Udd", "Udt", "Udq", "Udp", "Udh", "Uds", "Udo"};
static_assert(sizeof kElementSymbols / sizeof kElementSymbols[0] == CAtomType::MaxZ + 1);

// Equal in the sense of atom-type reuse: differences formed in float, compared in double.
bool SameType(const CAtomType& t, int Z, float charge, float Biso, float occupancy)
{
    return t.m_nZ == Z && std::fabs(static_cast<double>(t.m_fBiso - Biso)) < 1e-5 &&
           std::fabs(static_cast<double>(t.m_fCharge - charge)) < 0.001 &&
           std::fabs(static_cast<double>(t.m_fOccupancy - occupancy)) < 0.001;
}

// Drops trailing zeros, then one trailing point: "3.0" -> "3", "0.50" -> "0.5".
std::string TrimNumber(std::string s)
{
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

} // namespace

CAtomType::CAtomType() : CAtomType(nullptr) {}

CAtomType::CAtomType(CLogFile* log) : CParamBlock(log)
{
    m_strName = "Atom Type Parameters";
    m_nVersion = 2014122101;
}

std::string CAtomType::GetLabel() const
{
    std::string s = m_nZ >= 0 && m_nZ <= MaxZ ? kElementSymbols[m_nZ] : Format("Z%d", m_nZ);
    if (std::fabs(m_fCharge) >= 0.1f) {
        std::string q = Format("%f", static_cast<double>(std::fabs(m_fCharge)));
        if (q.size() > 3)
            q.resize(3);
        s += TrimNumber(q);
        s += m_fCharge > 0.0f ? "+" : "-";
    }
    return s;
}

std::string CAtomType::GetLabelWithOccupancy() const
{
    std::string occ;
    if (m_fOccupancy >= 1000.0f) {
        // Rounded half up; printed from the float so that no huge value overflows an int.
        occ = Format("%.0f", std::floor(static_cast<double>(m_fOccupancy) + 0.5));
    } else {
        occ = Format("%f", static_cast<double>(m_fOccupancy));
        if (occ.size() >= 5)
            occ.resize(4);
        occ = TrimNumber(occ);
    }
    return GetLabel() + "_" + occ;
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
    m_vProjDir = other.m_vProjDir;
    m_vProjHorizontal = other.m_vProjHorizontal;
    m_vProjBox = other.m_vProjBox;
    std::copy(std::begin(other.m_afRepeatMin), std::end(other.m_afRepeatMin), m_afRepeatMin);
    std::copy(std::begin(other.m_afRepeatMax), std::end(other.m_afRepeatMax), m_afRepeatMax);
    m_vProjOrigin = other.m_vProjOrigin;
    m_bProjectionDone = other.m_bProjectionDone;
    m_ProjAtoms = other.m_ProjAtoms;
    m_Sites = other.m_Sites;
    m_bProjectionValid = other.m_bProjectionValid;
    m_bImageValid = other.m_bImageValid;
    if (other.m_pImage) {
        if (AllocateBitmap(other.m_nImageWidth, other.m_nImageHeight) == 1 && m_pImage) {
            std::memcpy(m_pImage.get(), other.m_pImage.get(),
                        static_cast<size_t>(m_nImageWidth) * static_cast<size_t>(m_nImageHeight) * sizeof(uint32_t));
            m_bImageValid = other.m_bImageValid;
        }
    }
    if (other.m_pAlphaBlend != nullptr && other.m_bOwnAlphaBlend) {
        m_pAlphaBlend = new CAlphaBlendTable();
        m_bOwnAlphaBlend = 1;
    } else {
        m_pAlphaBlend = other.m_pAlphaBlend;
        m_bOwnAlphaBlend = 0;
    }
}

void CStructureParams::Clear()
{
    m_Atoms.clear();
    m_AtomTypes.clear();
    m_ProjAtoms.clear();
    m_Sites.clear();
    m_bProjectionValid = 0;
    m_bProjectionDone = 0;
    m_bImageValid = 0;
    FreeImage();
    ReleaseAlphaBlendTable();
}

void CStructureParams::FreeImage()
{
    m_pImage.reset();
    m_nImageWidth = 0;
    m_nImageHeight = 0;
}

void CStructureParams::ReleaseAlphaBlendTable()
{
    if (m_bOwnAlphaBlend)
        delete m_pAlphaBlend;
    m_bOwnAlphaBlend = 0;
    m_pAlphaBlend = nullptr;
}

int CStructureParams::FindAtomType(int Z, float charge, float Biso, float occupancy) const
{
    for (size_t t = 0; t < m_AtomTypes.size(); ++t) {
        if (SameType(m_AtomTypes[t], Z, charge, Biso, occupancy))
            return static_cast<int>(t);
    }
    return -1;
}

int CStructureParams::AddAtom(int Z, float charge, float Biso, float occupancy, float x, float y, float z)
{
    if (Z < 0 || Z > CAtomType::MaxZ) {
        Log(Format("ERROR: Invalid atomic number %d, atom not added.", Z));
        return 0;
    }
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
    return 1;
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

std::string CStructureParams::GetCompositionString() const
{
    if (m_Atoms.empty() || m_AtomTypes.empty())
        return "vacuum";
    std::vector<CAtomType> elements;  // one entry per Z, descending
    for (const CAtom& a : m_Atoms) {
        if (a.m_nType < 0 || static_cast<size_t>(a.m_nType) >= m_AtomTypes.size())
            continue;
        const CAtomType& t = m_AtomTypes[static_cast<size_t>(a.m_nType)];
        auto same = std::find_if(elements.begin(), elements.end(), [&](const CAtomType& e) { return e.m_nZ == t.m_nZ; });
        if (same != elements.end()) {
            same->m_fOccupancy += t.m_fOccupancy;
            continue;
        }
        auto lighter = std::find_if(elements.begin(), elements.end(), [&](const CAtomType& e) { return e.m_nZ < t.m_nZ; });
        elements.insert(lighter, t);
    }
    std::string s;
    for (const CAtomType& e : elements) {
        if (!s.empty())
            s += ' ';
        s += e.GetLabelWithOccupancy();
    }
    return s;
}

int CStructureParams::GetCellBasis(float (&basis)[9]) const
{
    const float a = m_fCellA, b = m_fCellB, c = m_fCellC;
    auto positive = [](float v) { return std::isfinite(v) && v > 0.0f; };
    auto angle = [](float v) { return std::isfinite(v) && v > 0.0f && v < 180.0f; };
    if (!positive(a) || !positive(b) || !positive(c) || !angle(m_fAlpha) || !angle(m_fBeta) || !angle(m_fGamma))
        return 0;
    constexpr float rad = 0.017453292f;
    const float ca = std::cos(m_fAlpha * rad), cb = std::cos(m_fBeta * rad);
    const float sg = std::sin(m_fGamma * rad), cg = std::cos(m_fGamma * rad);
    const float volume = sg * sg - cb * cb - ca * ca + 2.0f * ca * cb * cg;
    // Angles whose sum rules leave no volume describe no cell: a flat or NaN basis would follow.
    if (!(volume > 1e-6f) || !(sg > 0.0f))
        return 0;
    const float inv = 1.0f / sg;
    const float m[9] = {a, b * cg, c * cb, 0.0f, b * sg, c * (ca - cb * cg) * inv, 0.0f, 0.0f, c * std::sqrt(volume) * inv};
    std::copy(std::begin(m), std::end(m), basis);
    return 1;
}
