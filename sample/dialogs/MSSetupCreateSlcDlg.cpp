/*
 * Takes a crystal cell from file to sliced data: the slice library loads it, its angles, volume
 * and atom count decide whether it can be sliced, and the owning sample dialog runs the
 * calculation. The structure state is the shared gate: loading and modifying set it, and it
 * enables the buttons and admits the start. Grid and slice count are proposed from detector
 * angles, electron wavelength and cell size. Handlers read the controls with UpdateData(TRUE)
 * before they use a member and show their changes with UpdateData(FALSE), so a member changed
 * before the reading call is overwritten.
 */
#include "sample/dialogs/MSSetupCreateSlcDlg.h"
#include "sample/dialogs/OrientCellDlg.h"

#include "params/LogFile.h"
#include "params/MainParams.h"
#include "params/PrimeParams.h"
#include "platform/Format.h"
#include "platform/SystemInfo.h"
#include "platform/ui/Services.h"
#include "sample/SliceLibrary.h"
#include "sample/dialogs/MultisliceOptionsDlg.h"

#include <algorithm>
#include <cmath>

namespace {

// Radians per degree: the library reports cell angles in degrees, while std::cos takes radians.
constexpr float kDegree = 0.017453292f;
// One MB here is 2^20 bytes. A single 128 x 128 slice at 8 bytes per pixel is 131072 bytes, or
// 0.125 MB, which MegaBytes rounds up to 1.
constexpr float kBytesToMB = 9.536743e-7f;
// Serves twice: AutomaticSliceCount warns below this average thickness, and
// OnButtonSuggestSampling hands it to the library as the minimum for equidistant slices.
constexpr float kMinSliceThickness = 0.02f;  // nm

const char* const kReportLine =
    "\nPlease report this problem to the Kestran developers, with the log file attached.";

// Bytes in MB, rounded up.
long MegaBytes(double bytes) { return static_cast<long>(std::ceil(bytes * double(kBytesToMB))); }

}  // namespace

CMSSetupCreateSlcDlg::CMSSetupCreateSlcDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_BN_CLICKED(IDC_SELECT_FILE, &CMSSetupCreateSlcDlg::OnButtonSelectFile);
    ON_BN_CLICKED(IDC_RELOAD_FILE, &CMSSetupCreateSlcDlg::OnButtonReloadFile);
    ON_BN_CLICKED(IDC_MODIFY, &CMSSetupCreateSlcDlg::OnButtonModifyCell);
    ON_BN_CLICKED(IDC_SUGGEST, &CMSSetupCreateSlcDlg::OnButtonSuggestSampling);
    ON_BN_CLICKED(IDC_START, &CMSSetupCreateSlcDlg::OnButtonStartSliceCreation);
    ON_BN_CLICKED(IDC_FROZEN_LATTICE, &CMSSetupCreateSlcDlg::OnCheckFrozenLattice);
    ON_BN_CLICKED(IDC_DEBYE_WALLER, &CMSSetupCreateSlcDlg::OnCheckDebyeWaller);
    ON_BN_CLICKED(IDC_ABSORPTION, &CMSSetupCreateSlcDlg::OnCheckAbsorption);
    ON_BN_CLICKED(IDC_FIX_ABSORPTION, &CMSSetupCreateSlcDlg::OnCheckFixAbsorption);
    ON_CBN_SELCHANGE(IDC_SLICING_SCHEME, &CMSSetupCreateSlcDlg::OnSelchangeSlicingScheme);
    // A replaceable function, so the memory check can run against another source. An empty
    // function counts as 0 bytes, which the start handler treats as unknown.
    m_AvailableMemory = [] { return GetAvailableMemory(); };
}

bool CMSSetupCreateSlcDlg::QueryCell(CMultiSlice* library, float lengths[3], float angles[3], int& atoms)
{
    if (!library || !library->IsLoaded() || !library->m_lpGetCellInfo)
        return false;
    // Starts as a failure, so a library call that leaves the error untouched is not taken for a
    // valid cell. Callers zero the lengths and angles themselves, because a refused query leaves
    // them unwritten.
    int error = -1;
    atoms = 0;
    library->m_lpGetCellInfo(lengths, angles, &atoms, &error);
    return error == 0;
}

// The bound itself is excluded: 89.6 differs from 90 by 0.4 and passes, 89.5 differs by exactly
// 0.5 and fails.
bool CMSSetupCreateSlcDlg::IsOrthorhombic(const float angles[3])
{
    // Written so that a NaN angle fails.
    return std::all_of(angles, angles + 3, [](float a) { return std::fabs(a - 90.0f) < 0.5f; });
}

// Uses the general formula for a cell with three free angles, so it also works before the cell is
// known to be orthorhombic. With angles of 90 the root is practically 1, and 0.4 x 0.4 x 0.5 nm
// gives 0.08 nm^3. With angles of 0 the cosines are 1 and 1 - 3 + 2 leaves no volume. The absolute
// value keeps rounding from putting a small negative number under the root, which would yield NaN.
float CMSSetupCreateSlcDlg::CellVolume(const float lengths[3], const float angles[3])
{
    const float ca = std::cos(angles[0] * kDegree), cb = std::cos(angles[1] * kDegree),
                cg = std::cos(angles[2] * kDegree);
    return lengths[0] * lengths[1] * lengths[2] *
           std::sqrt(std::fabs(1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg));
}

// Takes values already queried, so OnInitDialog can classify the cell without a second library
// call. The comparison with 0 also turns down a NaN volume, which would slip through a test for
// "<= 0".
bool CMSSetupCreateSlcDlg::IsReadyCell(const float lengths[3], const float angles[3], int atoms)
{
    // Slices of a cell without atoms would be vacuum, whatever the calculation then shows.
    return IsOrthorhombic(angles) && CellVolume(lengths, angles) > 0.0f && atoms > 0;
}

// Asks the library afresh, so the answer describes the cell it holds at this moment. A failed
// query counts as not ready.
bool CMSSetupCreateSlcDlg::IsReady(CMultiSlice* library)
{
    float lengths[3] = {}, angles[3] = {};
    int atoms = 0;
    return QueryCell(library, lengths, angles, atoms) && IsReadyCell(lengths, angles, atoms);
}

// Finds the power of two above minimum, then tries the sizes from minimum upward until one has no
// prime factor above 5. For 121 the limit is 128; 121 (11 x 11), 122 (61), 123 (41) and 124 (31)
// fail, and 125 = 5 x 5 x 5 is returned. For 127 nothing below the limit fits, so the result is
// 128.
int64_t CMSSetupCreateSlcDlg::SufficientGridSize(int64_t minimum)
{
    if (minimum < 2)
        return minimum;
    int power = 0;
    while ((int64_t(1) << (power + 1)) <= minimum)
        ++power;
    const int64_t limit = int64_t(1) << (power + 1);
    CPrimeParams primes;
    // The range test has to come before the cast, because the factor search gets an unsigned and a
    // larger size would be cut to a different number. Such sizes end at the power of two.
    for (int64_t m = minimum; m < limit; ++m)
        if (m <= int64_t(UINT32_MAX) && primes.LargestPrimeFactor(static_cast<unsigned>(m)) <= 5)
            return m;
    return limit;
}

// The fields below the m_pParams test write straight into the shared parameters, so
// UpdateData(TRUE) changes the settings at once and not on some later confirmation. The four
// numbers above it are members of the page and work without parameters.
void CMSSetupCreateSlcDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    namespace R = InputRange;
    DDX_Text(pDX, IDC_INFO, m_strStructureInfo);
    m_Held.Exchange(pDX, {IDC_NX, R::GridX}, m_nNX);
    m_Held.Exchange(pDX, {IDC_NY, R::GridY}, m_nNY);
    m_Held.Exchange(pDX, {IDC_SLICES, R::SliceCount}, m_nSlices);
    m_Held.Exchange(pDX, {IDC_VARIANTS, R::Variants}, m_nVariants);
    if (m_pParams) {
        CMultiSliceParams& ms = m_pParams->m_MSParams;
        // Goes both ways: the text in the field becomes the stored path on UpdateData(TRUE), and
        // that is the path OnButtonReloadFile then loads.
        DDX_Text(pDX, IDC_CELL_FILE, ms.m_strStructureFile);
        DDX_CBIndex(pDX, IDC_SLICING_SCHEME, m_pParams->m_nSlicingScheme);
        DDX_Check(pDX, IDC_REVERSE, ms.m_bSliceReversed);
        DDX_Check(pDX, IDC_FROZEN_LATTICE, ms.m_bFrozenLattice);
        DDX_Check(pDX, IDC_DEBYE_WALLER, ms.m_bDebyeWaller);
        DDX_Check(pDX, IDC_ABSORPTION, ms.m_bAbsorptionPotentials);
        DDX_Check(pDX, IDC_FIX_ABSORPTION, ms.m_bFixAbsorption);
        m_Held.Exchange(pDX, {IDC_ABSORPTION_FACTOR, R::Absorption}, ms.m_fAbsorption, &ms);
    }
}

// The slice count and the absorption factor are listed under the same conditions that enable their
// controls in SetEnabledStates. Change both places together, or a disabled field could be checked
// although the user cannot edit it.
std::vector<CKVDialog::NumberField> CMSSetupCreateSlcDlg::NumberFields() const
{
    namespace R = InputRange;
    std::vector<NumberField> fields = {{IDC_NX, R::GridX}, {IDC_NY, R::GridY}};
    if (m_pParams && m_pParams->m_nSlicingScheme > 0)
        fields.push_back({IDC_SLICES, R::SliceCount});
    fields.push_back({IDC_VARIANTS, R::Variants});
    if (m_pParams && m_pParams->m_MSParams.m_bFixAbsorption)
        fields.push_back({IDC_ABSORPTION_FACTOR, R::Absorption});
    return fields;
}

// A page without a window or not yet visible is skipped here, which is why OnInitDialog calls
// SetEnabledStates itself.
BOOL CMSSetupCreateSlcDlg::UpdateData(BOOL save)
{
    if (!save && m_hWnd && IsWindowVisible())
        SetEnabledStates();
    return CKVDialog::UpdateData(save);
}

// Derives the enabled controls from the structure state and the parameters, and keeps nothing of
// its own. Modify needs just a loaded cell, ready or not, because modifying is the way to make an
// unsuitable cell ready. Its test relies on NoStructure being the lowest state value.
void CMSSetupCreateSlcDlg::SetEnabledStates()
{
    const auto enable = [this](int id, bool on) {
        if (CWnd* item = GetDlgItem(id))
            item->EnableWindow(on ? TRUE : FALSE);
    };
    const bool ready = m_nStructureState == LoadedReady || m_nStructureState == ModifiedReady;
    enable(IDC_MODIFY, m_nStructureState > NoStructure);
    enable(IDC_SUGGEST, ready);
    enable(IDC_START, ready);
    enable(IDC_SLICES, m_pParams && m_pParams->m_nSlicingScheme > 0);
    enable(IDC_ABSORPTION_FACTOR, m_pParams && m_pParams->m_MSParams.m_bFixAbsorption);
}

BOOL CMSSetupCreateSlcDlg::OnInitDialog()
{
    // The state is rebuilt from the cell the library holds now. A cell modified earlier therefore
    // comes back as Loaded or LoadedReady, since the library query does not tell the two origins
    // apart.
    if (m_pMultiSlice) {
        float lengths[3] = {}, angles[3] = {};
        int atoms = 0;
        if (!QueryCell(m_pMultiSlice, lengths, angles, atoms))
            m_nStructureState = NoStructure;
        else
            m_nStructureState = IsReadyCell(lengths, angles, atoms) ? LoadedReady : Loaded;
    }
    // Fills the string alone; it reaches the control with the next data exchange.
    UpdateStructureInfo();
    // Settings can arrive with both switches of an exclusive pair set. Frozen lattice then wins
    // over Debye-Waller factors, and absorptive potentials win over the fixed absorption factor.
    // Later the check handlers keep the pairs exclusive, with the switch just set as the winner.
    if (m_pParams) {
        CMultiSliceParams& ms = m_pParams->m_MSParams;
        if (ms.m_bDebyeWaller && ms.m_bFrozenLattice)
            ms.m_bDebyeWaller = 0;
        if (ms.m_bAbsorptionPotentials && ms.m_bFixAbsorption)
            ms.m_bFixAbsorption = 0;
    }
    // The order is part of the data: the combo index is stored as m_nSlicingScheme, where 0 means
    // automatic and 1 equidistant. The count test keeps a list that already has entries from
    // getting them twice.
    if (auto* scheme = static_cast<CComboBox*>(GetDlgItem(IDC_SLICING_SCHEME)); scheme && scheme->GetCount() == 0)
        scheme->SetStrings({"Automatic", "Equidistant"});
    CKVDialog::OnInitDialog();
    SetEnabledStates();

    CreateToolTips({
        {IDC_CELL_FILE, "Selected input structure file name."},
        {IDC_SELECT_FILE, "Select and load an input structure file."},
        {IDC_RELOAD_FILE, "Reload the selected input structure file."},
        {IDC_INFO, "Information on the loaded structure."},
        {IDC_MODIFY, "Open a dialog to view and modify the current sample structure."},
        {IDC_SUGGEST, "Suggest a minimum super-cell sampling sufficient for the current detector setup."},
        {IDC_NX, "Horizontal number of pixels to sample the super-cell."},
        {IDC_NY, "Vertical number of pixels to sample the super-cell."},
        {IDC_SLICING_SCHEME, "Select a slicing scheme."},
        {IDC_SLICES, "Number of slices along z for the current super-cell."},
        {IDC_REVERSE, "Use reverse slicing order from (z/c)=1 to (z/c)=0."},
        {IDC_FROZEN_LATTICE, "Displace atoms to simulate thermal diffuse scattering by frozen-lattice calculations."},
        {IDC_VARIANTS, "Number of frozen lattice configurations per slice."},
        {IDC_DEBYE_WALLER, "Smooth potentials by Debye-Waller factors to simulate elastic scattering."},
        {IDC_ABSORPTION, "Calculate absorptive potentials to simulate losses in the elastic channel."},
        {IDC_FIX_ABSORPTION, "Calculate losses in the elastic channel by a fix absorption factor."},
        {IDC_ABSORPTION_FACTOR, "Strength of absorptive potentials relative to the elastic scattering potentials."},
        {IDC_START, "Start the calculation of object transmission functions from the current atomic structure model."},
    });
    return TRUE;
}

// Queries the library again instead of trusting the stored state, and falls back to NoStructure
// when there is no cell to describe. Without parameters or library the old text stays.
void CMSSetupCreateSlcDlg::UpdateStructureInfo()
{
    if (!m_pParams || !m_pMultiSlice)
        return;
    m_strStructureInfo.clear();
    float lengths[3] = {}, angles[3] = {};
    int atoms = 0;
    const bool known = QueryCell(m_pMultiSlice, lengths, angles, atoms);
    if (!known)
        m_nStructureState = NoStructure;
    // Strings together the conditions that the cell fails. A cell with angles 90, 90, 120, a
    // volume and atoms gives "Warning: loaded structure is not orthorhombic". The volume test is
    // written as a negated ">" so that a NaN volume is reported too.
    const auto warning = [&](const char* what) {
        std::string text = what;
        if (!known || !IsOrthorhombic(angles))
            text += " is not orthorhombic";
        if (!(known && CellVolume(lengths, angles) > 0.0f))
            text += " has no volume";
        if (!(known && atoms > 0))
            text += " has no atoms";
        return text;
    };
    const auto size = [&](const char* what) {
        return Format("%s size (x,y,z) [nm]: %g, %g, %g,  # atoms: %d.", what, double(lengths[0]), double(lengths[1]),
                      double(lengths[2]), atoms);
    };
    switch (m_nStructureState) {
    case NoStructure:
        m_strStructureInfo = "No structure data loaded.";
        break;
    case Loaded:
        m_strStructureInfo = warning("Warning: loaded structure");
        break;
    case LoadedReady:
        m_strStructureInfo = size("(Loaded)");
        break;
    case Modified:
        m_strStructureInfo = warning("Warning: modified structure");
        break;
    case ModifiedReady:
        m_strStructureInfo = size("(Modified)");
        break;
    default:
        break;
    }
}

// Static and without message boxes, so that LoadSettingsStructure can use it with no page open;
// LoadStructure adds the box. A log of nullptr just drops the lines. A cell that loads but cannot
// be sliced is still a success and returns Loaded.
int CMSSetupCreateSlcDlg::LoadStructureFile(CMultiSlice* library, const std::string& path, int fileType, CLogFile* log,
                                            std::string& reason)
{
    const auto write = [log](const std::string& line) {
        if (log)
            log->Write(line);
    };
    write("Trying to load structure from file: " + path);
    // Set in advance because a null library skips LoadCell, the other source of a reason, and the
    // failure branch below logs this text.
    reason = "The slice library is not loaded.";
    // The name tells what the file holds, whatever filter listed it.
    if (!library || library->LoadCell(path, CMultiSlice::StructureFileType(path, fileType), reason) != 0) {
        write("Failed to load structure from file: " + path);
        write("- " + reason);
        return NoStructure;
    }
    write("Successfully loaded the structure.");
    if (!IsReady(library))
        return Loaded;
    write("- structure is ready for calculation.");
    return LoadedReady;
}

// Both Loaded and LoadedReady count as 1, so a cell that still has to be modified is a success
// here. Read *reason only after a 0: LoadStructureFile puts a failure text into it before it tries
// the load.
int CMSSetupCreateSlcDlg::LoadSettingsStructure(CMultiSlice* library, const CMainParams& params, CLogFile* log,
                                                std::string* reason)
{
    const std::string& path = params.m_MSParams.m_strStructureFile;
    if (path.empty() || !library || !library->IsLoaded()) {
        if (reason)
            *reason = path.empty() ? "No structure file is named." : "The slice library is not loaded.";
        return 0;
    }
    std::string why;
    const int state = LoadStructureFile(library, path, params.m_nStructureFileType, log, why);
    if (reason)
        *reason = why;
    return state != NoStructure ? 1 : 0;
}

bool CMSSetupCreateSlcDlg::LoadStructure(const std::string& path, int fileType)
{
    std::string reason;
    const int state = LoadStructureFile(m_pMultiSlice, path, fileType, m_pLog, reason);
    if (state == NoStructure) {
        MessageBox("Failed to load structure from file: " + path + "\n\n" + reason, "Error", MB_OK | MB_ICONERROR);
        return false;
    }
    m_nStructureState = state;
    return true;
}

void CMSSetupCreateSlcDlg::OnButtonSelectFile()
{
    if (!m_pParams)
        return;
    UpdateData(TRUE);
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                    "(CEL) Super-Cell File (*.cel)|*.cel|(CIF) Crystallographic Info File (*.cif)|*.cif||", this);
    // The filter index of the file dialog counts from 1: 1 is CEL and 2 is CIF, in the order of
    // the filter string. The clamp keeps a stored type outside that range from selecting a filter
    // that does not exist.
    dlg.m_ofn.nFilterIndex = DWORD(std::clamp(m_pParams->m_nStructureFileType, 1, 2));
    if (dlg.DoModal() == IDOK) {
        // The field names the file the library holds: a file that fails to load leaves both as they were.
        const std::string path = dlg.GetPathName();
        const int fileType = CMultiSlice::StructureFileType(path, std::clamp(int(dlg.m_ofn.nFilterIndex), 1, 2));
        if (LoadStructure(path, fileType)) {
            m_pParams->m_MSParams.m_strStructureFile = path;
            m_pParams->m_nStructureFileType = fileType;
        }
    }
    // Reached after a cancelled or failed choice as well. It recomputes the sampling, so grid and
    // slice numbers typed before are replaced by the suggestion when one can be made.
    ShowLoadedStructure();
}

// The order matters. OnButtonSuggestSampling begins by reading the controls, so the new
// information text and file path must be on the page by then; without the UpdateData(FALSE)
// between them the old control texts would be read back over the members.
void CMSSetupCreateSlcDlg::ShowLoadedStructure()
{
    UpdateStructureInfo();
    UpdateData(FALSE);
    OnButtonSuggestSampling();
}

// Reads the path from the field first, so a changed text is what gets loaded. After a failure,
// which LoadStructure reports, the page is refreshed all the same.
void CMSSetupCreateSlcDlg::OnButtonReloadFile()
{
    if (!m_pParams)
        return;
    UpdateData(TRUE);
    LoadStructure(m_pParams->m_MSParams.m_strStructureFile, m_pParams->m_nStructureFileType);
    ShowLoadedStructure();
}

// Lets the orientation dialog work on the library's cell with pointers into the shared parameters,
// so the controls are read into those first. Confirming sets Modified and raises it to
// ModifiedReady when the cell passes IsReady. Unlike a load, this makes no sampling suggestion:
// grid and slice count stay until the user asks for one.
void CMSSetupCreateSlcDlg::OnButtonModifyCell()
{
    LogDebug("CMSSetupCreateSlcDlg::OnButtonModifyCell", 1);
    if (!m_pParams || !m_pMultiSlice)
        return;
    UpdateData(TRUE);
    COrientCellDlg dlg(this);
    dlg.m_pLog = m_pLog;
    dlg.m_bToolTips = m_bToolTips;
    dlg.m_pViewParams = m_pParams->m_pObjPVParams ? &m_pParams->m_pObjPVParams[0] : nullptr;
    dlg.m_pSTEMParams = &m_pParams->m_STEM;
    dlg.m_pMSParams = &m_pParams->m_MSParams;
    dlg.m_nSaveType = m_pParams->m_nStructureFileType;
    dlg.m_nSliceScheme = m_pParams->m_nSlicingScheme;
    dlg.m_bReverseSlicing = m_pParams->m_MSParams.m_bSliceReversed ? 1 : 0;
    dlg.SetMultiSlice(m_pMultiSlice);
    if (dlg.DoModal() == IDOK) {
        Log("Successfully modified the structure.");
        m_nStructureState = Modified;
        if (IsReady(m_pMultiSlice)) {
            m_nStructureState = ModifiedReady;
            Log("- structure is ready for calculation.");
        }
    }
    // A cancelled dialog hands its input back; what the library holds is read again either way.
    UpdateStructureInfo();
    UpdateData(FALSE);
}

// The controls are read first, because the new tick is in the member only after that. Switching on
// clears Debye-Waller; switching off leaves it alone, so both may be off at once.
void CMSSetupCreateSlcDlg::OnCheckFrozenLattice()
{
    UpdateData(TRUE);
    // The switch is set now, whatever a file held for it.
    if (m_pParams)
        m_pParams->m_MSParams.ForgetUnread(&m_pParams->m_MSParams.m_bFrozenLattice);
    if (m_pParams && m_pParams->m_MSParams.m_bFrozenLattice)
        m_pParams->m_MSParams.m_bDebyeWaller = 0;
    UpdateData(FALSE);
}

// The counterpart of OnCheckFrozenLattice: the switch set last wins, and setting this one clears
// the frozen lattice.
void CMSSetupCreateSlcDlg::OnCheckDebyeWaller()
{
    UpdateData(TRUE);
    // The switch is set now, whatever a file held for it.
    if (m_pParams)
        m_pParams->m_MSParams.ForgetUnread(&m_pParams->m_MSParams.m_bDebyeWaller);
    if (m_pParams && m_pParams->m_MSParams.m_bDebyeWaller && m_pParams->m_MSParams.m_bFrozenLattice)
        m_pParams->m_MSParams.m_bFrozenLattice = 0;
    UpdateData(FALSE);
}

// Shares an exclusive pair with OnCheckFixAbsorption. Clearing the fixed factor also changes
// whether its number field may be edited, hence the SetEnabledStates at the end.
void CMSSetupCreateSlcDlg::OnCheckAbsorption()
{
    UpdateData(TRUE);
    // The switch is set now, whatever a file held for it.
    if (m_pParams)
        m_pParams->m_MSParams.ForgetUnread(&m_pParams->m_MSParams.m_bAbsorptionPotentials);
    if (m_pParams && m_pParams->m_MSParams.m_bAbsorptionPotentials)
        m_pParams->m_MSParams.m_bFixAbsorption = 0;
    UpdateData(FALSE);
    SetEnabledStates();
}

// The reverse of OnCheckAbsorption. Setting it makes the factor field editable and adds that field
// to the ones NumberFields lists.
void CMSSetupCreateSlcDlg::OnCheckFixAbsorption()
{
    UpdateData(TRUE);
    // The switch is set now, whatever a file held for it.
    if (m_pParams)
        m_pParams->m_MSParams.ForgetUnread(&m_pParams->m_MSParams.m_bFixAbsorption);
    if (m_pParams && m_pParams->m_MSParams.m_bFixAbsorption)
        m_pParams->m_MSParams.m_bAbsorptionPotentials = 0;
    UpdateData(FALSE);
    SetEnabledStates();
}

// Needs m_pParams, which both callers test before they come here. The slice variable goes to the
// library as 0 and is read back afterwards; a result of 0 or less becomes 1, so the division below
// has a valid divisor.
int CMSSetupCreateSlcDlg::AutomaticSliceCount(const float* cellHeight)
{
    int count = 1;
    CMultiSlice* lib = m_pMultiSlice;
    if (lib && lib->IsLoaded() && lib->m_lpSetSliceEquidist) {
        int status = 0;
        if (lib->m_lpGetStatus)
            lib->m_lpGetStatus(&status);
        int slices = 0, error = -1;
        const int reverse = m_pParams->m_MSParams.m_bSliceReversed ? 1 : 0;
        lib->m_lpSetSliceEquidist(&slices, &reverse, &error);
        count = std::max(1, slices);
    }
    // Tests the average, not single slices: a cell 0.39 nm high in 20 slices averages 0.0195 nm
    // and triggers the warning. The count is returned regardless. A null height, passed when the
    // cell is unknown, skips the test.
    if (cellHeight && *cellHeight / float(count) < kMinSliceThickness)
        MessageBox("Very low average slice thickness.\n\nThis could cause extremely long calculations.\n"
                   "It is recommended to use the equidistant slicing scheme in this case.",
                   "Warning", MB_OK | MB_ICONWARNING);
    return count;
}

void CMSSetupCreateSlcDlg::OnSelchangeSlicingScheme()
{
    UpdateData(TRUE);
    if (m_pParams)
        m_pParams->ForgetUnread(&m_pParams->m_nSlicingScheme);
    // Without a structure there is nothing to count, so the slice number stays. The final
    // UpdateData(FALSE) runs in both cases, since the scheme also decides whether the slice field
    // is enabled.
    if (m_pParams && m_pMultiSlice && m_nStructureState > NoStructure) {
        float lengths[3] = {}, angles[3] = {};
        int atoms = 0;
        const bool known = QueryCell(m_pMultiSlice, lengths, angles, atoms);
        if (m_pParams->m_nSlicingScheme == 0) {
            m_nSlices = AutomaticSliceCount(known ? &lengths[2] : nullptr);
        } else if (m_pParams->m_nSlicingScheme == 1) {
            int n = 1;
            m_pMultiSlice->SuggestSliceEquidistant(n);
            m_nSlices = std::max(1, n);
        }
    }
    UpdateData(FALSE);
}

// Proposes grid and slice count in three steps: the largest detection angle, the pixels needed for
// it across the cell, and the slices along z. Besides the button, ShowLoadedStructure calls it
// after a load. It starts with a read of the controls, so a member set by a caller has to be shown
// first.
void CMSSetupCreateSlcDlg::OnButtonSuggestSampling()
{
    if (!m_pParams || !m_pMultiSlice)
        return;
    UpdateData(TRUE);
    const std::string trace = "CMSSetupCreateSlcDlg::OnButtonSuggestSampling: ";
    LogDebug(trace + "Retrieving data for minimum sampling calculation.", 3);
    // The start values lie outside normal angles so that the first detector replaces them. With no
    // detectors the maximum stays 0 and the wavelength limit below takes over.
    float thetaMin = 100000.0f, thetaMax = 0.0f;
    for (const CDetectorParams& detector : m_pParams->m_STEM.m_Detectors) {
        thetaMin = std::min(thetaMin, detector.m_fTheta1);
        thetaMax = std::max(thetaMax, detector.m_fTheta2);
    }
    LogDebug(trace + Format("- Detection angles (min, max) [mrad]: %g, %g", double(thetaMin), double(thetaMax)), 3);
    // Relativistic electron wavelength in nm from the high tension in kV, where 1022 is twice the
    // electron rest energy in keV. At 200 the root of 1222 x 200 is 494.4, and 1.2398 / 494.4
    // gives 0.00251 nm.
    const float highTension = m_pParams->m_STEM.m_fHighTension;
    const float wavelength =
        static_cast<float>(1.239842447 / std::sqrt(double((highTension + 1022.0f) * highTension)));
    // A high tension of 0 or below (unreadable text reads 0) gives no wavelength and no grid.
    const bool waveKnown = std::isfinite(wavelength) && wavelength > 0.0f;
    // Small detectors would otherwise lead to a very coarse grid. At 200 kV the lower limit is
    // 0.00251 x 40000, about 100 mrad.
    if (waveKnown && thetaMax < wavelength * 40000.0f) {
        thetaMax = wavelength * 40000.0f;
        LogDebug(trace + Format("- Overriding max. detection angle to be at least %.1f mrad.", double(thetaMax)), 3);
    }
    LogDebug(trace + Format("- Electron wavelength [nm]: %g", double(wavelength)), 3);

    float lengths[3] = {}, angles[3] = {};
    int atoms = 0;
    const bool known = QueryCell(m_pMultiSlice, lengths, angles, atoms);
    if (known && waveKnown) {
        LogDebug(trace + Format("- Supercell size (x,y,z) [nm]: %g, %g, %g", double(lengths[0]), double(lengths[1]),
                                double(lengths[2])),
                 3);
        // At the angle limit set above, theta over wavelength is 40000 and the factor comes to
        // 121.2 pixels per nm. A 0.5 nm edge then needs 60.6, rounded up to 61; the grid step
        // finds 61, 62 and 63 unsuitable and suggests 64.
        const float nx0 = std::ceil(lengths[0] * 0.00303f * thetaMax / wavelength);
        const float ny0 = std::ceil(lengths[1] * 0.00303f * thetaMax / wavelength);
        // Beyond the largest grid any size is refused at the start; no need to search further.
        const auto grid = [](float minimum) {
            // std::clamp would let a NaN through, so a minimum that is not finite is replaced
            // first. 2^24 is itself a power of two, so the search accepts it at the first try.
            const float bounded = std::isfinite(minimum) ? std::clamp(minimum, 0.0f, float(1 << 24)) : float(1 << 24);
            return int(std::min<int64_t>(SufficientGridSize(int64_t(bounded)), INT32_MAX));
        };
        // The cap is for the log alone: casting a float beyond the int range is undefined.
        LogDebug(trace + Format("- minimum required slice sampling: %d x %d pixels", int(std::min(nx0, 1e9f)),
                                int(std::min(ny0, 1e9f))),
                 3);
        m_nNX = grid(nx0);
        m_nNY = grid(ny0);
        LogDebug(trace + Format("- suggested slice sampling: %d x %d pixels", m_nNX, m_nNY), 3);
    }

    // For the equidistant scheme the library is given the minimum thickness, and its answer counts
    // only if the error is 0; otherwise one slice is suggested. Other schemes take the automatic
    // count. Either way a typed slice number is replaced.
    int count = 1;
    if (m_pParams->m_nSlicingScheme == 1) {
        CMultiSlice* lib = m_pMultiSlice;
        if (lib->IsLoaded() && lib->m_lpSuggestSlcEqui) {
            int status = 0;
            if (lib->m_lpGetStatus)
                lib->m_lpGetStatus(&status);
            const float minimum = kMinSliceThickness;
            int n = 1, error = -1;
            lib->m_lpSuggestSlcEqui(&minimum, &n, &error);
            count = error == 0 ? std::max(1, n) : 1;
        }
    } else {
        count = AutomaticSliceCount(known ? &lengths[2] : nullptr);
    }
    m_nSlices = count;
    LogDebug(trace + Format("- suggested number of slices: %d", m_nSlices), 3);
    UpdateData(FALSE);
}

// Runs the checks from cheap to costly: pointers, structure state, owning dialog, values, slice
// count, memory. The slice data is created after the last of them. Keep new checks above the call
// to StartSliceCreation, so that a refusal comes before the long calculation.
void CMSSetupCreateSlcDlg::OnButtonStartSliceCreation()
{
    UpdateData(TRUE);
    // Writes the members back after the message, so the page shows the values that were judged. It
    // returns void, which lets the checks leave with "return refuse(...)".
    const auto refuse = [this](const std::string& text, const char* caption) {
        MessageBox(text, caption, MB_OK | MB_ICONERROR);
        UpdateData(FALSE);
    };
    if (!m_pParams)
        return refuse(std::string("Cannot access simulation parameters. This is a serious bug.") + kReportLine,
                      "Critical Error");
    if (!m_pMultiSlice)
        return refuse(std::string("Cannot access calculation module. This is a serious bug.") + kReportLine,
                      "Critical Error");
    if (m_nStructureState != LoadedReady && m_nStructureState != ModifiedReady)
        return refuse("Input structure not ready for calculation. Aborting.\n\n"
                      "Please, choose or modify to an orthorhombic structure!",
                      "Error");
    // The sample dialog holding this page, its parent or the parent of the tab control.
    CMultisliceOptionsDlg* owner = nullptr;
    for (CWnd* up = GetParent(); up && !owner; up = up->GetParent())
        owner = dynamic_cast<CMultisliceOptionsDlg*>(up);
    if (!owner) {
        UpdateData(FALSE);
        return;
    }
    // Every value the creation uses, the grid among them, as typed here or as a file held it: a refused
    // one is named with its source before the library's cell is sliced.
    if (!owner->CheckCreationValues())
        return;
    CMultiSliceParams& ms = m_pParams->m_MSParams;
    // Automatic slicing goes in as 0. What n holds after the call becomes the slice count, and 0
    // or less ends the start.
    int n = m_pParams->m_nSlicingScheme > 0 ? m_nSlices : 0;
    m_pMultiSlice->SetSliceEquidistant(n, ms.m_bSliceReversed ? 1 : 0);
    m_nSlices = n;
    if (n <= 0)
        return refuse("This setting has less than one structure slice. Aborting.\n\n"
                      "Set the number of slices manually to more than one!",
                      "Error");
    // 64 bits and in doubles: a product of four counts overflows any int.
    const double required = double(std::max(1, m_nVariants)) * double(m_nNX) * double(m_nNY) * double(n) * 8.0;
    const uint64_t available = m_AvailableMemory ? m_AvailableMemory() : 0;
    const long requiredMB = MegaBytes(required);
    // An unknown memory size does not stop the calculation; the log records that the check was
    // skipped.
    if (available == 0) {
        if (m_pLog)
            m_pLog->Write(Format("Memory check prior to slice creation skipped: the available memory is unknown. "
                                 "Required: %ldMB.",
                                 requiredMB));
    } else {
        const long availableMB = MegaBytes(double(available));
        // Both sides are whole MB rounded up, and an equal size passes.
        if (requiredMB > availableMB)
            return refuse(Format("Available physical memory (%ldMB) is smaller than requested allocation size (%ldMB)."
                                 "\n\nPlease reduce the number of pixel or slices.",
                                 availableMB, requiredMB),
                          "Error");
        if (m_pLog)
            m_pLog->Write(Format("Memory check prior to slice creation. Required: %ldMB, Available: %ldMB.", requiredMB,
                                 availableMB));
    }

    // Every value has passed: they are the dialog's now.
    ms.m_strSampleSource = ValueSource::Dialog(owner->GetWindowText());
    // A negative result means refused, 1 means finished, and another value means the calculation
    // failed and is reported as an error.
    const int created = owner->StartSliceCreation();
    if (created < 0) {
        // Refused before anything changed: the slices are as they were.
        UpdateData(FALSE);
        return;
    }
    if (created == 1) {
        Log("Slice calculation finished.");
        std::string message = "Slice calculations finished.";
        bool show = false;
        // Logs each option that was in force and collects it for the message. The last argument
        // tells whether the option is reason enough to open the box: absorption alone is merely
        // logged, but its line appears when another option opens it.
        const auto add = [&](bool on, const char* line, bool shows) {
            if (!on)
                return;
            Log(line);
            message += std::string("\n") + line;
            show = show || shows;
        };
        add(ms.m_bSliceReversed, "The supercell is sliced in reversed order.", true);
        add(ms.m_bFrozenLattice, "Frozen lattice was generated, atoms are randomly displaced.", true);
        add(ms.m_bDebyeWaller, "Debye-Waller factors are applied, potentials are effectively delocalized.", true);
        add(ms.m_bAbsorptionPotentials || ms.m_bFixAbsorption, "Absorptive potentials are generated.", false);
        if (show)
            MessageBox(message, "Calculation finished", MB_OK);
    } else {
        Log("ERROR: Failed to create new slice data.");
        MessageBox("Failed to create new slice data.", "Error", MB_OK | MB_ICONERROR);
    }
    // Takes the number of slices now held, after a failure too, in place of the one requested. The
    // owning dialog is refreshed before the page.
    m_nSlices = static_cast<int>(std::min<size_t>(ms.m_Slices.size(), INT32_MAX));
    owner->UpdateData(FALSE);
    UpdateData(FALSE);
}
