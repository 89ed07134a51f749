/*
 * Keeps the atoms of a cell, with one type entry shared by equal atoms, and projects them into a
 * box along a given direction. AddAtom finds or adds the type and marks projection and image as
 * outdated; PrepareProjection then repeats the cell over the box, collects the atoms inside by
 * depth and groups partly occupied ones into sites. Atoms refer to types, and sites to projected
 * atoms, by index, so reordering one list breaks the others. Labels and composition text are
 * worked out on request, and the image is a separate pixel buffer.
 */
#include "params/StructureParams.h"

#include "params/AlphaBlendTable.h"
#include "platform/Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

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
// GetLabel indexes the table by atomic number up to MaxZ, so a missing entry would make it read
// past the end.
static_assert(sizeof kElementSymbols / sizeof kElementSymbols[0] == CAtomType::MaxZ + 1);

// Equal in the sense of atom-type reuse: differences formed in float, compared in double.
bool SameType(const CAtomType& t, int Z, float charge, float Biso, float occupancy)
{
    // The tolerances absorb float rounding, while Z must agree exactly. A NaN fails its
    // comparison, so such a type matches nothing, not even itself.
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

bool Positive(float v)
{
    // NaN fails the comparison anyway; isfinite is there to refuse infinity.
    return std::isfinite(v) && v > 0.0f;
}

bool Finite(const CV3D& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

CAtomType::CAtomType() : CAtomType(nullptr) {}

CAtomType::CAtomType(CLogFile* log) : CParamBlock(log)
{
    m_strName = "Atom Type Parameters";
    m_nVersion = 2014122101;
}

// A charge below 0.1 in size is left out; otherwise its magnitude, cut to three characters, comes
// before the sign. Z = 8 with charge -2 gives "O2-", Z = 26 with 2.5 gives "Fe2.5+". A Z outside
// the table is written as a number, such as "Z200".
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
        // From 0 to below 1000 at most three digits precede the point, so four characters include
        // it and TrimNumber removes no digit that counts: 100 becomes "100." and then "100".
        // Decimals are cut, not rounded: 0.256 becomes "0.25".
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
    // Without this test a self-assignment would clear the atoms before copying them.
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

// Overwrites m_pAlphaBlend without releasing it, so it may run only on a new object or after
// Clear; an owned table would leak otherwise.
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
        // AllocateBitmap resets m_bImageValid, so the flag is copied again once the pixels are in
        // place and stays 0 if memory runs out. It also returns 1 for an empty size without making
        // a buffer, hence the second test.
        if (AllocateBitmap(other.m_nImageWidth, other.m_nImageHeight) == 1 && m_pImage) {
            std::memcpy(m_pImage.get(), other.m_pImage.get(),
                        static_cast<size_t>(m_nImageWidth) * static_cast<size_t>(m_nImageHeight) * sizeof(uint32_t));
            m_bImageValid = other.m_bImageValid;
        }
    }
    // Sharing an owned table would make both objects delete it, so the copy creates one for
    // itself. A table that is not owned is shared by pointer and must outlive both.
    if (other.m_pAlphaBlend != nullptr && other.m_bOwnAlphaBlend) {
        m_pAlphaBlend = new CAlphaBlendTable();
        m_bOwnAlphaBlend = 1;
    } else {
        m_pAlphaBlend = other.m_pAlphaBlend;
        m_bOwnAlphaBlend = 0;
    }
}

// Drops the atoms and all that is derived from them; the cell, the projection axes and the box
// keep their values.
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
    // A second atom with matching charge, Biso and occupancy adds no type but gets the index of
    // the existing one.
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
    // The lists were made without this atom; clearing the flag makes PrepareProjection compute
    // them again even for an unchanged view.
    m_bProjectionValid = 0;
    m_bImageValid = 0;
    return 1;
}

int CStructureParams::CountAtomsOfType(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_AtomTypes.size())
        return 0;
    // Types are compared by their values, not by index, so atoms of separate but nearly equal
    // entries count together.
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

// Adds up the occupancies of each element, whatever the charge, and lists the elements from heavy
// to light. One Sr, one Ti and three O, all neutral and fully occupied, give "Sr_1 Ti_1 O_3".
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
            // The entry is a copy of the first type met, so its charge appears in the label while
            // its occupancy serves as the sum.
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

// Fills a row-major 3 x 3 matrix whose columns are the cell vectors: the first lies along x, the
// second in the x-y plane. On a return of 0 basis is left untouched.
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
    // The squared volume of a cell with unit edges, with sg * sg standing for 1 - cg * cg. Three
    // right angles give 1; three angles of 120 degrees give 0.75 - 0.25 - 0.25 - 0.25 = 0, vectors
    // in one plane, and are refused.
    const float volume = sg * sg - cb * cb - ca * ca + 2.0f * ca * cb * cg;
    // Angles whose sum rules leave no volume describe no cell: a flat or NaN basis would follow.
    if (!(volume > 1e-6f) || !(sg > 0.0f))
        return 0;
    const float inv = 1.0f / sg;
    const float m[9] = {a, b * cg, c * cb, 0.0f, b * sg, c * (ca - cb * cg) * inv, 0.0f, 0.0f, c * std::sqrt(volume) * inv};
    std::copy(std::begin(m), std::end(m), basis);
    return 1;
}

// Builds perpendicular unit axes h, v and d, finds the cell repeats, collects the atoms inside the
// box as fractions of its edges, and groups them into sites. The checks come before any member
// changes, so a refused call leaves the former projection in place.
int CStructureParams::PrepareProjection(const CV3D& dir, const CV3D& horizontal, const CV3D& box, const CV3D& origin,
                                        int /*unused*/)
{
    const float dirLength = dir.Length();
    if (!Finite(dir) || !Finite(horizontal) || dirLength == 0.0f)
        return 0;
    const CV3D d = dir * (1.0f / dirLength);
    if (CV3D::IsParallel(horizontal, d) || horizontal.Length() == 0.0f)
        return 0;
    // Removing the part along d makes h perpendicular to it: (1, 0, 1) with d = (0, 0, 1) becomes
    // (1, 0, 0).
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
    // With the same view and no atom added since, the lists still hold. The axes are compared
    // after normalising, so the lengths of dir and horizontal do not matter.
    if (m_bProjectionValid && m_bProjectionDone && CV3D::IsEqual(d, m_vProjDir) && CV3D::IsEqual(h, m_vProjHorizontal) &&
        CV3D::IsEqual(box, m_vProjBox) && CV3D::IsEqual(origin, m_vProjOrigin))
        return 1;

    CV3D v;
    CV3D::Normalized(d.Cross(h), v);
    const float cell[3] = {m_fCellA, m_fCellB, m_fCellC};

    // Cell repeats that cover the box corners (the box starts at origin, in nm).
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    // Each bit of corner switches one box edge on: 5 means the full width along h and the full
    // depth along d. The extremes of a box lie at its corners, so these eight suffice.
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
        // Rounded outwards to whole cells: corners from -0.3 to 2.1 give -1 and 3, so the loops
        // below run over the four repeats -1 to 2.
        lo[k] = std::floor(lo[k]);
        hi[k] = std::ceil(hi[k]);
        repeats *= hi[k] - lo[k];
    }
    // The product with the atom count is the number of positions tried below. The negated
    // comparisons also refuse NaN, and all this must precede the casts to int64_t, which are
    // undefined for values out of range.
    if (!(repeats <= static_cast<double>(MaxCellRepeats)) ||
        !(repeats * static_cast<double>(m_Atoms.size()) <= static_cast<double>(MaxProjectionSteps))) {
        Log("ERROR: The projection box needs too many cell repeats.");
        return 0;
    }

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
                        const float u = p.Dot(h) / box.x, pv = p.Dot(v) / box.y, w = p.Dot(d) / box.z;
                        // The upper bound is excluded, so an atom at exactly 1 is left to an
                        // adjoining box and not taken twice.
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
        // The sort must be stable, or atoms of equal depth would lose the reversed order, which
        // also decides how sites are filled below.
        std::stable_sort(m_ProjAtoms.begin(), m_ProjAtoms.end(),
                         [](const CAtom& l, const CAtom& r) { return l.m_fZ < r.m_fZ; });
    }

    for (size_t i = 0; i < m_ProjAtoms.size(); ++i) {
        const CAtomType* type = ProjectedType(static_cast<int>(i));
        // An atom without a valid type counts as occupancy 0. AddToSite refuses it, so it gets a
        // site of its own.
        const float q = type ? type->m_fOccupancy : 0.0f;
        bool placed = false;
        // A fully occupied atom leaves no room for another and starts its own site at once; a
        // partly occupied one joins the first site that accepts it.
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

    // Stored in normalised form, since the comparison at the start of the next call uses
    // normalised axes.
    m_vProjDir = d;
    m_vProjHorizontal = h;
    m_vProjBox = box;
    m_vProjOrigin = origin;
    m_bProjectionDone = 1;
    m_bProjectionValid = 1;
    return 1;
}

// Follows the index from projected atom to type and gives null when either is out of range. The
// pointer leads into m_AtomTypes, so adding a type may invalidate it.
const CAtomType* CStructureParams::ProjectedType(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_ProjAtoms.size())
        return nullptr;
    const int t = m_ProjAtoms[static_cast<size_t>(i)].m_nType;
    if (t < 0 || static_cast<size_t>(t) >= m_AtomTypes.size())
        return nullptr;
    return &m_AtomTypes[static_cast<size_t>(t)];
}

// Returns 1 when the atom joined, -1 without a site, -2 without a valid type, -3 when it lies too
// far away and -4 when the occupancy would exceed 1. The tests precede the first change, so a
// refused atom leaves the site as it was.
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
    // Two halves fill a site exactly and are accepted; 0.7 and 0.4 are not.
    if (site->m_fOccupancy + type->m_fOccupancy > 1.0f)
        return -4;
    // Inserting before the first lighter atom keeps the site ordered by descending Z; of equal Z
    // the earlier atom stays in front.
    auto lighter = std::find_if(site->m_Atoms.begin(), site->m_Atoms.end(), [&](int k) {
        const CAtomType* other = ProjectedType(k);
        return other != nullptr && other->m_nZ < type->m_nZ;
    });
    site->m_Atoms.insert(lighter, i);
    site->m_fOccupancy += type->m_fOccupancy;
    // The site moves to the plain mean of its atoms, not weighted by occupancy: members at 0.10
    // and 0.12 put it at 0.11, and the next atom is compared with that. Atom i has passed
    // ProjectedType, so n is at least 1.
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

// Adds to list without clearing it, so entries already there take part in the merging. An invalid
// site index leaves it unchanged.
void CStructureParams::GetSiteAtomTypes(int s, std::vector<CAtomType>& list) const
{
    if (s < 0 || static_cast<size_t>(s) >= m_Sites.size())
        return;
    for (int k : m_Sites[static_cast<size_t>(s)].m_Atoms) {
        const CAtomType* type = ProjectedType(k);
        if (type == nullptr)
            continue;
        // Biso is not compared: types that differ only there become one entry with the Biso of the
        // first and the summed occupancy.
        auto same = std::find_if(list.begin(), list.end(), [&](const CAtomType& e) {
            return e.m_nZ == type->m_nZ && std::fabs(static_cast<double>(e.m_fCharge - type->m_fCharge)) < 0.001;
        });
        if (same != list.end())
            same->m_fOccupancy += type->m_fOccupancy;
        else
            list.push_back(*type);
    }
}

// The former image is released first, so after a failure there is none and its size is 0. A zero
// edge counts as success without a buffer.
int CStructureParams::AllocateBitmap(int width, int height)
{
    FreeImage();
    m_bImageValid = 0;
    // Multiplied in 64 bits, since 65536 x 65536 would already overflow an int.
    const int64_t pixels = static_cast<int64_t>(width) * static_cast<int64_t>(height);
    if (width <= 0 || height <= 0)
        return pixels == 0 ? 1 : 0;
    if (pixels > MaxImagePixels)
        return 0;
    // nothrow turns a lack of memory into null and a return of 0, and the trailing parentheses set
    // the pixels to zero.
    m_pImage.reset(new (std::nothrow) uint32_t[static_cast<size_t>(pixels)]());
    if (!m_pImage)
        return 0;
    m_nImageWidth = width;
    m_nImageHeight = height;
    return 1;
}
