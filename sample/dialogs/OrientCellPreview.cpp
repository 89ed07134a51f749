// The structure modification dialog's data path: the two structures and the library, the Biso list, the
// info texts, the slice partition and the structure files.
#include "sample/dialogs/OrientCellDlg.h"

#include "params/LogFile.h"
#include "params/ProbeViewParams.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"
#include "sample/SliceLibrary.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace {

// Finest equidistant partition offered: one slice per 0.02 nm.
constexpr float kMinSliceThickness = 0.02f;
// Spare room of the partition buffer beyond that.
constexpr unsigned kSpareLines = 10;
// Slice counts taken from a cell depth are held below this, so the conversion cannot overflow.
constexpr double kMostSlices = 1.0e6;

// ceil(c / 0.02 nm) for a usable depth c [nm]; 0 for a depth that is not finite or not positive.
int SliceCountFor(float c)
{
    // The finiteness test has to come first: a NaN compares false with every number, so the second
    // test alone would let it through to the cast below.
    if (!std::isfinite(c) || c <= 0.0f)
        return 0;
    // 50 is 1 / 0.02: a depth of 0.39 nm gives 19.5 and so 20 slices. The cap is applied while the
    // value is still a double, because casting a double beyond the int range is undefined.
    return static_cast<int>(std::min(std::ceil(50.0 * static_cast<double>(c)), kMostSlices));
}

} // namespace

// Flattens the atoms into parallel arrays: one Z per atom in Z, then charge, Biso and occupancy in
// T and the position in P, three floats each. The atoms go first, the cell second, so an error
// from the second call can leave the library with new atoms and the old cell; callers answer a
// failure by sending the input structure. Without a loaded library it returns -1.
int COrientCellDlg::SendStructure(const CStructureParams& structure)
{
    CMultiSlice* ms = m_pMultiSlice;
    if (ms == nullptr || !ms->IsLoaded())
        return -1;
    int err = 0;
    const size_t atoms = structure.m_Atoms.size();
    if (atoms > 0) {
        // The library takes the atom count as an int, so a longer list is refused before any
        // library call and what the library holds stays as it was.
        if (atoms > static_cast<size_t>(INT_MAX))
            return DOVRIN_ERR_TOO_LARGE;
        // Reserving the full size up front keeps the insertions below from reallocating, so
        // running out of memory can only show inside the try block.
        std::vector<int> Z;
        std::vector<float> T, P;
        try {
            Z.reserve(atoms);
            T.reserve(3 * atoms);
            P.reserve(3 * atoms);
        } catch (const std::bad_alloc&) {
            return DOVRIN_ERR_TOO_LARGE;
        }
        const int types = static_cast<int>(structure.m_AtomTypes.size());
        for (const CAtom& atom : structure.m_Atoms) {
            // A type index outside the type list would read beyond m_AtomTypes, so such an atom is
            // left out of the arrays.
            if (atom.m_nType < 0 || atom.m_nType >= types)
                continue;
            const CAtomType& type = structure.m_AtomTypes[static_cast<size_t>(atom.m_nType)];
            Z.push_back(type.m_nZ);
            T.insert(T.end(), {type.m_fCharge, type.m_fBiso, type.m_fOccupancy});
            P.insert(P.end(), {atom.m_fX, atom.m_fY, atom.m_fZ});
        }
        // Two numbers go to the library: the length of the atom list and the entries really
        // filled. Ten atoms, one of them with a bad type index, give 10 and 9.
        const int count = static_cast<int>(atoms);
        const int written = static_cast<int>(Z.size());
        ms->m_lpSetCellAtoms(&count, &written, Z.data(), T.data(), P.data(), &err);
        if (err != 0)
            return err;
    }
    const float lengths[3] = {structure.m_fCellA, structure.m_fCellB, structure.m_fCellC};
    const float angles[3] = {structure.m_fAlpha, structure.m_fBeta, structure.m_fGamma};
    err = 0;
    ms->m_lpSetCellPrm(lengths, angles, &err);
    return err;
}

// Asks the library twice: the first call gives the cell and the atom count that sizes the arrays,
// the second fills them. The structure is cleared at the start, so after a 0 the earlier content
// is gone and it is empty or holds a cell without atoms.
int COrientCellDlg::ReadStructure(CStructureParams& structure)
{
    structure.Clear();
    CMultiSlice* ms = m_pMultiSlice;
    if (ms == nullptr || !ms->IsLoaded())
        return 0;
    float lengths[3] = {0.0f, 0.0f, 0.0f}, angles[3] = {0.0f, 0.0f, 0.0f};
    int n = 0, err = 0;
    ms->m_lpGetCellInfo(lengths, angles, &n, &err);
    // A negative count would turn into a huge size in the resize calls below. A count of 0 is no
    // failure: the result is then a cell without atoms.
    if (err != 0 || n < 0)
        return 0;
    structure.m_fCellA = lengths[0], structure.m_fCellB = lengths[1], structure.m_fCellC = lengths[2];
    structure.m_fAlpha = angles[0], structure.m_fBeta = angles[1], structure.m_fGamma = angles[2];
    if (n > 0) {
        std::vector<int> Z;
        std::vector<float> T, P;
        try {
            Z.resize(static_cast<size_t>(n));
            T.resize(3 * static_cast<size_t>(n));
            P.resize(3 * static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            return 0;
        }
        const int capacity = n;
        int count = n;
        err = 0;
        ms->m_lpGetCellAtoms(&capacity, &count, Z.data(), T.data(), P.data(), &err);
        if (err != 0)
            return 0;
        // The library's count is believed only within the arrays handed to it.
        const int used = std::clamp(count, 0, capacity);
        // The triples in T are charge, Biso and occupancy, the order in which SendStructure packs
        // them; both places have to change together.
        for (size_t i = 0; i < static_cast<size_t>(used); ++i)
            structure.AddAtom(Z[i], T[3 * i], T[3 * i + 1], T[3 * i + 2], P[3 * i], P[3 * i + 1], P[3 * i + 2]);
    }
    return 1;
}

// Stores the library, then copies its structure into m_InStruct, from which every later preview
// starts. As the dialog window does not exist yet, only members are set here. A null library is
// stored and nothing else changes.
void COrientCellDlg::SetMultiSlice(CMultiSlice* multiSlice)
{
    m_pMultiSlice = multiSlice;
    if (multiSlice == nullptr)
        return;
    LogDebug("COrientCellDlg::SetMultiSlice: retrieving input structure model.", 2);
    if (!ReadStructure(m_InStruct)) {
        Log("ERROR: (COrientCellDlg) Failed to get current structure and initialize.");
        MessageBox("Failed to get structure data.", "Error", MB_OK);
        return;
    }
    // Entry i of m_BisoList belongs to type i of m_InStruct and holds the Biso the output shall
    // get. It is kept apart from the input types because UpdateBisoList needs their unchanged Biso
    // to recognise them in the output.
    m_BisoList.clear();
    for (const CAtomType& type : m_InStruct.m_AtomTypes) {
        CAtomType entry;
        entry.m_nZ = type.m_nZ;
        entry.m_fCharge = type.m_fCharge;
        entry.m_fBiso = type.m_fBiso;
        entry.m_fOccupancy = type.m_fOccupancy;
        m_BisoList.push_back(entry);
    }
    LogDebug("COrientCellDlg::SetMultiSlice: preparing default structure orientation.", 2);
    const CV3D projection = m_vProjAxis;
    // A 0 is only logged and the dialog can still open: for a valid basis the search has then
    // written a fallback axis and size.
    if (!SuggestOrientSize(projection, m_vUpAxis, m_vCellSize))
        Log("ERROR: (COrientCellDlg) Failed to setup initial cell parameters.");
}

// Sends the input structure, has the library reorient, shift and if asked dice it, reads the
// result into m_OutStruct and sends the input back. Since each run starts again from m_InStruct,
// changes do not add up: two runs with a shift of 0.1 still shift by 0.1.
int COrientCellDlg::UpdateObjectPreview()
{
    CMultiSlice* ms = m_pMultiSlice;
    if (ms == nullptr)
        return 0;
    // Cleared before the first step, so that each failing return below leaves the preview marked
    // as unusable for "Accept".
    m_bPreviewValid = 0;
    LogDebug("COrientCellDlg::UpdateObjectPreview: transferring input structure", 2);
    if (SendStructure(m_InStruct) != 0) {
        Log("ERROR: (COrientCellDlg) failed to transfer input structure to (CMultiSlice).");
        return 0;
    }
    // A failed step still hands the input structure back, so the library never keeps half a preview.
    auto fail = [&](const char* line) {
        Log(line);
        LogDebug("COrientCellDlg::UpdateObjectPreview: failed", 2);
        SendStructure(m_InStruct);
        return 0;
    };
    LogDebug("COrientCellDlg::UpdateObjectPreview: changing structure orientation", 2);
    LogDebug(Format("COrientCellDlg::UpdateObjectPreview: projection:   (%f, %f, %f)", m_vProjAxis.x, m_vProjAxis.y,
                    m_vProjAxis.z), 3);
    LogDebug(Format("COrientCellDlg::UpdateObjectPreview: up-direction: (%f, %f, %f)", m_vUpAxis.x, m_vUpAxis.y,
                    m_vUpAxis.z), 3);
    LogDebug(Format("COrientCellDlg::UpdateObjectPreview: cell size:    (%f, %f, %f) nm", m_vCellSize.x,
                    m_vCellSize.y, m_vCellSize.z), 3);
    int err = 0;
    if (m_pLog)
        m_pLog->WriteDebug("-> m_lpOrientCell2 ", 1);
    // The library changes the structure it holds, so this works on what SendStructure has just
    // delivered, and the steps below work on the new cell.
    ms->m_lpOrientCell2(&m_vProjAxis.x, &m_vProjAxis.y, &m_vProjAxis.z, &m_vUpAxis.x, &m_vUpAxis.y, &m_vUpAxis.z,
                        &m_vCellSize.x, &m_vCellSize.y, &m_vCellSize.z, &err);
    if (m_pLog)
        m_pLog->WriteDebug("<- m_lpOrientCell2 ", 1);
    if (err != 0)
        return fail("ERROR: (COrientCellDlg) failed to change the structure orientation.");

    LogDebug("COrientCellDlg::UpdateObjectPreview: shifting structure", 2);
    // Comes after the reorientation, so it moves the atoms of the output cell and not those of the
    // input cell.
    const float shift[3] = {m_vShift.x, m_vShift.y, m_vShift.z};
    err = 0;
    ms->m_lpShiftAtoms(shift, &err);

    // The input sent above still has its partial occupancies, so each rebuild with this option on
    // dices them again.
    if (m_bRandomOcc) {
        LogDebug("COrientCellDlg::UpdateObjectPreview: randomizing partial occupancies", 2);
        const float distance = 0.02f;
        err = 0;
        ms->m_lpDicePartialOcc(&distance, &err);
        if (err > 0)
            return fail("ERROR: (COrientCellDlg) Failed to randomize partial occupancies.");
    }

    LogDebug("COrientCellDlg::UpdateObjectPreview: retrieving structure preview", 2);
    // Must run before the input structure is sent back, which overwrites the result in the
    // library.
    if (!ReadStructure(m_OutStruct))
        return fail("ERROR: (COrientCellDlg) Failed to initialize structure preview.");

    LogDebug("COrientCellDlg::UpdateObjectPreview: updating Biso list", 2);
    // Has to follow ReadStructure, which fills the output types anew with the Biso of the input;
    // this call puts the values of m_BisoList over them.
    UpdateBisoList();

    LogDebug("COrientCellDlg::UpdateObjectPreview: transferring input structure again", 2);
    if (SendStructure(m_InStruct) != 0)
        return fail("ERROR: (COrientCellDlg) failed to transfer input structure to (CMultiSlice).");

    LogDebug("COrientCellDlg::UpdateObjectPreview: updating display", 2);
    if (!FillAtomTypeList())
        return fail("ERROR: (COrientCellDlg) failed to update the structure display.");

    LogDebug("COrientCellDlg::UpdateObjectPreview: successful", 2);
    // The only place that sets the flag, reached when the output is read and the library has the
    // input back.
    m_bPreviewValid = 1;
    return 1;
}

// Pairs input types with output types, writes the Biso from m_BisoList into the paired output
// types and lists the paired input types in the combo box. m_BisoIndex translates a combo row into
// the index of the input type. Without input types the combo box is left as it is.
int COrientCellDlg::UpdateBisoList()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_ATOM_TYPE));
    std::vector<std::string> entries;
    m_fBisoShown = 0.0f;
    m_BisoIndex.clear();
    if (m_InStruct.m_AtomTypes.empty())
        return 1;
    // The index i is used on both lists, so the shorter one sets the limit.
    const size_t inputs = std::min(m_InStruct.m_AtomTypes.size(), m_BisoList.size());
    std::vector<int64_t> partner(inputs, -1);
    std::vector<char> taken(m_OutStruct.m_AtomTypes.size(), 0);
    // The library hands every input type back with its Z, charge and Biso, and with its occupancy unless dicing set
    // it to 1. Types that differ only in occupancy are told apart by matching it first; each output type is taken
    // once, so a Biso set on one of them never lands on another.
    for (const bool sameOccupancy : {true, false})
        for (size_t i = 0; i < inputs; ++i) {
            // The comparison uses the Biso of the input type and not the one in m_BisoList,
            // because the library was given the former.
            const CAtomType& in = m_InStruct.m_AtomTypes[i];
            // The test of partner[i] ends the search at the first match and also skips, in the
            // second pass, types already paired in the first. With input occupancies 0.5 and 1 and
            // a single output type of occupancy 1, the second input takes it in the first pass and
            // the first input stays without a partner.
            for (size_t k = 0; partner[i] < 0 && k < taken.size(); ++k) {
                const CAtomType& out = m_OutStruct.m_AtomTypes[k];
                if (taken[k] || out.m_nZ != in.m_nZ || std::fabs(out.m_fCharge - in.m_fCharge) >= 0.001f ||
                    std::fabs(out.m_fBiso - in.m_fBiso) >= 0.00001f ||
                    (sameOccupancy && std::fabs(out.m_fOccupancy - in.m_fOccupancy) >= 0.001f))
                    continue;
                taken[k] = 1;
                partner[i] = static_cast<int64_t>(k);
            }
        }
    // Listed types that share a label are named with their occupancy.
    const auto labelShared = [&](size_t i) {
        const std::string label = m_InStruct.m_AtomTypes[i].GetLabel();
        for (size_t j = 0; j < inputs; ++j)
            if (j != i && partner[j] >= 0 && m_InStruct.m_AtomTypes[j].GetLabel() == label)
                return true;
        return false;
    };
    for (size_t i = 0; i < inputs; ++i) {
        // A type without a partner gets no row, so rows and type indices can differ: if type 1 of
        // three has none, m_BisoIndex becomes 0, 2.
        if (partner[i] < 0)
            continue;
        const CAtomType& in = m_InStruct.m_AtomTypes[i];
        m_OutStruct.m_AtomTypes[static_cast<size_t>(partner[i])].m_fBiso = m_BisoList[i].m_fBiso;
        entries.push_back(labelShared(i) ? in.GetLabelWithOccupancy() : in.GetLabel());
        m_BisoIndex.push_back(static_cast<int64_t>(i));
    }
    if (combo)
        combo->SetStrings(entries);
    const int count = static_cast<int>(m_BisoIndex.size());
    if (count == 0) {
        m_nAtomType = -1;
        if (combo)
            combo->EnableWindow(FALSE);
        if (CWnd* button = GetDlgItem(IDC_SET_BISO))
            button->EnableWindow(FALSE);
        return 1;
    }
    // Turns the initial -1 into the first row and a row beyond a shortened list into its last one:
    // row 3 of a list that now has two rows becomes row 1.
    m_nAtomType = std::clamp(m_nAtomType, 0, count - 1);
    if (combo)
        combo->SetCurSel(m_nAtomType);
    // The field shows 100 times the stored value, so a stored 0.005 appears as 0.5. The row goes
    // through m_BisoIndex, as it is not the index into m_BisoList.
    m_fBisoShown = 100.0f * m_BisoList[static_cast<size_t>(m_BisoIndex[static_cast<size_t>(m_nAtomType)])].m_fBiso;
    return 1;
}

// Makes the output structure the one the bitmap draws, then gives the options window one entry per
// atomic number found in it.
int COrientCellDlg::FillAtomTypeList()
{
    m_Bitmap.AllocateStructureList(1);
    m_Bitmap.AddStructure(&m_OutStruct);

    m_OptionsDlg.m_AtomTypes.clear();
    // One flag for each Z from 0 to 128; the clamp below keeps a Z outside that range within the
    // array.
    bool present[129] = {};
    for (int s = 0; s < m_Bitmap.m_nStructures && s < m_Bitmap.m_nStructureCapacity; ++s) {
        const CStructureParams* structure = m_Bitmap.m_ppStructureList[static_cast<size_t>(s)];
        if (structure == nullptr)
            continue;
        for (const CAtomType& type : structure->m_AtomTypes)
            present[std::clamp(type.m_nZ, 0, 128)] = true;
    }
    // Going through the flags in order gives a sorted list without duplicates: two types of Z 26
    // with different charges become one entry with charge 0.
    for (int z = 0; z <= 128; ++z) {
        if (!present[z])
            continue;
        CAtomType type;
        type.m_nZ = z;
        type.m_fCharge = 0.0f;
        type.m_fOccupancy = 0.0f;
        m_OptionsDlg.m_AtomTypes.push_back(type);
    }
    m_OptionsDlg.FillAtomTypeList();
    if (m_OptionsDlg.m_hWnd)
        m_OptionsDlg.UpdateControls(0);
    return 1;
}

// Sets only the member strings; the controls show them after the next UpdateData(FALSE).
void COrientCellDlg::UpdateInfoLine()
{
    const float z = m_pViewParams ? m_pViewParams->m_fZoom : 1.0f;
    // Zoom 2 reads "2:1" and zoom 0.5 reads "1:2". The band from 0.99 to 1.01 counts as 1:1, so a
    // rounding error around 1 does not change the text.
    if (z > 1.01f)
        m_strZoom = Format("Zoom %d:%d", static_cast<int>(z), 1);
    else if (z >= 0.99f)
        m_strZoom = Format("Zoom %d:%d", 1, 1);
    else
        m_strZoom = Format("Zoom %d:%d", 1, static_cast<int>(1.0f / z));
    m_strSpecies = Format("%d species", m_Bitmap.GetSpeciesCount());
    m_strSites = Format("%d sites", m_Bitmap.GetSiteCount());
    m_strComposition = "composition: " + m_OutStruct.GetCompositionString();
}

// Row 0 is "auto", row 1 "auto equi.", and from row 2 on the row number is the slice count itself,
// which UpdateSlicePartition relies on. A depth of 0.39 nm allows 20 slices and gives 21 rows.
void COrientCellDlg::FillSliceList(int initial)
{
    const int n = SliceCountFor(m_OutStruct.m_fCellC);
    const int keep = initial ? m_nSliceScheme : m_nSliceSel;
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_SLICES));
    // The list is filled again only when its length no longer fits the depth; otherwise the user's
    // selection stays untouched.
    if (combo && combo->GetCount() != n + 1) {
        std::vector<std::string> entries = {"auto", "auto equi."};
        for (int k = 2; k <= n; ++k)
            entries.push_back(Format("%d", k));
        combo->SetStrings(entries);
        // A choice the new depth does not offer falls back to the largest one: 50 becomes 20 for a
        // depth of 0.39 nm.
        m_nSliceSel = std::max(0, std::min(n, keep));
        combo->SetCurSel(m_nSliceSel);
    }
    // Slices are cut along c. Plane 0 looks along c, where their borders cannot be seen, so the
    // slice controls work only in the side views.
    const BOOL sideView = m_nProjPlane != 0;
    if (combo)
        combo->EnableWindow(sideView);
    if (CWnd* check = GetDlgItem(IDC_SHOW_SLICES))
        check->EnableWindow(sideView);
}

// Computes the inner slice borders as fractions of the cell depth c and stores them in m_pfLines;
// n slices have n - 1 of them. Both automatic choices need the output structure in the library for
// a moment, and the input structure is sent back before the method returns.
int COrientCellDlg::UpdateSlicePartition()
{
    const unsigned need = static_cast<unsigned>(SliceCountFor(m_OutStruct.m_fCellC)) + kSpareLines;
    // The buffer only grows. Count and capacity go to 0 before the allocation, so a failure leaves
    // an empty partition and no count pointing at a freed buffer.
    if (m_nLineCapacity < need) {
        m_pfLines.reset();
        m_nLines = 0;
        m_nLineCapacity = 0;
        m_pfLines.reset(new (std::nothrow) float[need]);
        if (!m_pfLines)
            return 0;
        m_nLineCapacity = need;
    }
    if (m_nProjPlane == 0 || !m_bShowSlices || m_nLineCapacity == 0)
        return 1;

    int slices = 0;
    if (m_nSliceSel == 0) {
        std::vector<float> boundaries(m_nLineCapacity, 0.0f);
        // A refused hand-over may already have replaced the atoms, so the input structure is sent
        // back on this path too.
        if (SendStructure(m_OutStruct) != 0) {
            SendStructure(m_InStruct);
            return 0;
        }
        CMultiSlice* ms = m_pMultiSlice;
        if (ms && ms->IsLoaded()) {
            int status = 0;
            ms->m_lpGetStatus(&status);
            const int capacity = static_cast<int>(std::min<unsigned>(m_nLineCapacity, INT_MAX));
            const float thinnest = kMinSliceThickness;
            // Starts as an error, so a call that never writes it counts as a refused partition.
            int err = -1;
            ms->m_lpGetSliceAuto(&slices, boundaries.data(), &capacity, &thinnest, &m_bReverseSlicing, &err);
            // A refused partition draws nothing; a count beyond the buffer is cut at it.
            slices = err != 0 ? 0 : std::clamp(slices, 0, capacity);
        }
        if (SendStructure(m_InStruct) != 0)
            return 0;
        // Entry 0 is skipped, as only the borders between slices are drawn. With reversed slicing
        // a border at 0.25 is drawn at 0.75.
        for (int i = 1; i < slices; ++i)
            m_pfLines[static_cast<size_t>(i - 1)] =
                m_bReverseSlicing == 1 ? 1.0f - boundaries[static_cast<size_t>(i)] : boundaries[static_cast<size_t>(i)];
    } else if (m_nSliceSel == 1) {
        if (SendStructure(m_OutStruct) != 0) {
            SendStructure(m_InStruct);
            return 0;
        }
        int n = 0;
        if (m_pMultiSlice)
            m_pMultiSlice->SuggestSliceEquidistant(n);
        if (SendStructure(m_InStruct) != 0)
            return 0;
        slices = static_cast<int>(std::min<int64_t>(std::max(n, 0), m_nLineCapacity));
        for (int i = 1; i < slices; ++i)
            m_pfLines[static_cast<size_t>(i - 1)] = static_cast<float>(i) / static_cast<float>(slices);
    } else {
        // The divisor is the chosen count and not the limited one, so a cut at the capacity would
        // drop lines without moving the others. A choice of 4 gives 0.25, 0.5 and 0.75.
        slices = static_cast<int>(std::min<int64_t>(m_nSliceSel, m_nLineCapacity));
        for (int i = 1; i < slices; ++i)
            m_pfLines[static_cast<size_t>(i - 1)] = static_cast<float>(i) / static_cast<float>(m_nSliceSel);
    }
    m_nLines = std::max(slices - 1, 0);
    return 1;
}

// Works with the image size and scale of the last successful SetBitmap. The position counts y from
// the bottom, so in a picture 200 pixels high y = 199 gives 0 nm, while the atom lookup takes the
// pixel as it came.
int COrientCellDlg::GetAtomInfoAt(int x, int y, float& xNm, float& yNm, std::string& text)
{
    if (m_pViewParams == nullptr)
        return 0;
    const int width = m_szImage[0], height = m_szImage[1];
    const int flipped = height - y - 1;
    if (x < 0 || x >= width || flipped < 0 || flipped > height - 1)
        return 0;
    xNm = static_cast<float>(x) * m_fNmPerPixelX;
    yNm = static_cast<float>(flipped) * m_fNmPerPixelY;
    std::vector<CAtomType> types;
    m_Bitmap.GetAtomTypesAt(CPoint(x, y), types);
    text.clear();
    for (const CAtomType& type : types) {
        if (!text.empty())
            text += ' ';
        text += type.GetLabelWithOccupancy();
    }
    if (text.empty())
        text = "vacuum";
    return 1;
}

// The library writes the structure it holds, so the output goes in for the saving and the input
// comes back afterwards, also after a failure. The file gets the Biso values that UpdateBisoList
// wrote into m_OutStruct.
int COrientCellDlg::SavePreviewStructure(const std::string& path, int type)
{
    if (m_pMultiSlice == nullptr)
        return 0;
    // The file must hold the preview: a refused hand-over saves nothing.
    int result = SendStructure(m_OutStruct);
    // Through the program's own temporary file, which replaces an earlier file of the name only when whole.
    if (result == 0)
        result = m_pMultiSlice->SaveCellReplacing(path, type);
    if (result != 0)
        LogDebug("(COrientCellDlg::SavePreviewStructure) failed to save structure data.", 1);
    SendStructure(m_InStruct);
    return result != 0 ? 0 : 1;
}
