/*
 * Builds the sample as a stack of slices: the right list shows the loaded slices, the left one the
 * sequence in which they are passed. A stack entry is an index into the slice vector, so a slice
 * may occur many times, and deleting slices means renumbering the stack. Sequence handlers share
 * one path: UpdateData(TRUE) fetches the selection, the handler edits stack and selection,
 * UpdateSequenceList rebuilds the rows and the thickness, and UpdateData(FALSE) selects the rows
 * again. Rows serve as stack positions, so most edits first confirm that list and stack agree.
 */
#include "sample/dialogs/MSSetupSetupSlcDlg.h"

#include "params/LogFile.h"
#include "params/MainParams.h"
#include "params/SliceMade.h"
#include "params/dialogs/ValuePrompts.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/NumberText.h"
#include "platform/ReplaceFile.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiSession.h"
#include "sample/SliceDataObserver.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The order has to match the cells that UpdateSliceList puts into a row. The loops over the
// columns use a fixed 4, so a new column needs a change there too.
const char* const kColumns[] = {"ID", "Name", "#Var", "File Name"};
constexpr int kColumnMargin = 20;  // pixels beside the text

// Width of a text in the list's font, estimated from the average character width.
int TextWidth(const std::string& text)
{
    // With a base unit of 8 pixels, "File Name" has 9 characters and comes to 72, to which the
    // callers add the margin of 20. The size is counted in bytes.
    return int(text.size()) * UiSession::Current().Backend().GetDialogBaseUnits().cx;
}

}  // namespace

CMSSetupSetupSlcDlg::CMSSetupSetupSlcDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_BN_CLICKED(IDC_MOVE_UP, &CMSSetupSetupSlcDlg::OnButtonMoveUp);
    ON_BN_CLICKED(IDC_MOVE_DOWN, &CMSSetupSetupSlcDlg::OnButtonMoveDown);
    ON_BN_CLICKED(IDC_DUPLICATE, &CMSSetupSetupSlcDlg::OnButtonDuplicate);
    ON_BN_CLICKED(IDC_DUPLICATE_ALL, &CMSSetupSetupSlcDlg::OnButtonDuplicateAll);
    ON_BN_CLICKED(IDC_REMOVE, &CMSSetupSetupSlcDlg::OnButtonRemove);
    ON_BN_CLICKED(IDC_INVERT, &CMSSetupSetupSlcDlg::OnButtonInvertSelection);
    ON_BN_CLICKED(IDC_INSERT, &CMSSetupSetupSlcDlg::OnButtonInsert);
    ON_BN_CLICKED(IDC_INSERT_ALL, &CMSSetupSetupSlcDlg::OnButtonInsertAll);
    ON_BN_CLICKED(IDC_EXPORT, &CMSSetupSetupSlcDlg::OnButtonExportSequence);
    ON_BN_CLICKED(IDC_IMPORT, &CMSSetupSetupSlcDlg::OnButtonImportSequence);
    ON_BN_CLICKED(IDC_DELETE, &CMSSetupSetupSlcDlg::OnButtonDelete);
    ON_BN_CLICKED(IDC_DELETE_ALL, &CMSSetupSetupSlcDlg::OnButtonDeleteAll);
    ON_BN_CLICKED(IDC_SET_THICKNESS, &CMSSetupSetupSlcDlg::OnButtonSetThickness);
    ON_COMMAND(IDC_CLEAR_SEQUENCE, &CMSSetupSetupSlcDlg::OnButtonClearSequence);
    ON_BN_CLICKED(IDC_LOAD, &CMSSetupSetupSlcDlg::OnButtonLoad);
    ON_BN_CLICKED(IDC_SAVE, &CMSSetupSetupSlcDlg::OnButtonSave);
    m_WaitDlg.m_bAbortEnabled = 0;
}

CMSSetupSetupSlcDlg::~CMSSetupSetupSlcDlg()
{
    // A worker still uses this page until it ends.
    m_WaitDlg.m_pThread.reset();
}

// The selection of the sequence list is not exchanged here; UpdateData carries it around this
// call. Without parameters, just the two lists and the thickness are handled.
void CMSSetupSetupSlcDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SEQUENCE, m_SequenceList);
    DDX_Control(pDX, IDC_SLICES, m_SliceList);
    // Read-only: shown, never read back, so no text of it can hold the dialog open.
    if (!pDX->m_bSaveAndValidate)
        DDX_Text(pDX, IDC_MAX_THICKNESS, m_fMaxThickness);
    if (m_pParams) {
        CMultiSliceParams& ms = m_pParams->m_MSParams;
        // Read-only: the text is always the number loaded into it.
        DDX_IntText(pDX, IDC_NX, ms.m_nNX);
        DDX_IntText(pDX, IDC_NY, ms.m_nNY);
        m_Held.Exchange(pDX, {IDC_REPEAT_X, InputRange::RepeatX}, ms.m_nRepeatX, &ms);
        m_Held.Exchange(pDX, {IDC_REPEAT_Y, InputRange::RepeatY}, ms.m_nRepeatY, &ms);
    }
}

// The repeat counts are the numbers a user can edit here; grid size and thickness are read-only
// displays.
std::vector<CKVDialog::NumberField> CMSSetupSetupSlcDlg::NumberFields() const
{
    return {{IDC_REPEAT_X, InputRange::RepeatX}, {IDC_REPEAT_Y, InputRange::RepeatY}};
}

// Adds the left list's selection to the exchange. Reading sorts it, because the handlers take the
// front as the topmost row and the back as the lowest. Reading also happens when the base class
// reports a failure, whose result is passed on. Before a load the rows must already be rebuilt,
// since the stored selection refers to the new rows.
BOOL CMSSetupSetupSlcDlg::UpdateData(BOOL save)
{
    if (save) {
        const BOOL result = CKVDialog::UpdateData(TRUE);
        if (m_SequenceList.m_hWnd) {
            const int count = m_SequenceList.GetSelCount();
            // A list that reports an error gives a negative count, which is treated as no
            // selection.
            m_Selection.assign(size_t(std::max(0, count)), 0);
            if (count > 0)
                m_SequenceList.GetSelItems(count, m_Selection.data());
            std::sort(m_Selection.begin(), m_Selection.end());
        }
        return result;
    }
    if (m_SequenceList.m_hWnd)
        m_SequenceList.SetSelItems(m_Selection);
    return CKVDialog::UpdateData(FALSE);
}

// The lists are attached by hand first, because filling them needs their windows and happens
// before the base class runs. The handle tests avoid attaching a control twice. Columns come
// before slice rows, since UpdateSliceList refuses a list whose last column has no width. A
// failure is logged and the dialog still opens.
BOOL CMSSetupSetupSlcDlg::OnInitDialog()
{
    if (!m_SequenceList.m_hWnd)
        m_SequenceList.SubclassDlgItem(IDC_SEQUENCE, this);
    if (!m_SliceList.m_hWnd)
        m_SliceList.SubclassDlgItem(IDC_SLICES, this);
    if (!UpdateSequenceList())
        Log("Failed to update the object slice list on initializing the multislice setup dialog.");
    if (!SetupSliceListColumns())
        Log("Failed to initialize the slice data list on initializing the multislice setup dialog.");
    if (!UpdateSliceList())
        Log("Failed to update the slice data list on initializing the multislice setup dialog.");
    CKVDialog::OnInitDialog();

    CreateToolTips({
        {IDC_MAX_THICKNESS, "Maximum sample thickness in nm, calculated from the stack of slices in the left list below."},
        {IDC_SET_THICKNESS, "Generate a periodic stack of slices from the right list with a given thickness."},
        {IDC_SEQUENCE, "Sequence of structure slices forming a sample by stacking along the z direction."},
        {IDC_INSERT, "Insert the slices selected in the right list above the selected slice in the left list."},
        {IDC_INSERT_ALL, "Insert all slices from the right list above the selected slice in the left list."},
        {IDC_MOVE_UP, "Move selected slices up by one step in the left list."},
        {IDC_MOVE_DOWN, "Move selected slices down by one step in the left list."},
        {IDC_DUPLICATE, "Duplicate selected slices in the left list and insert above the selection."},
        {IDC_DUPLICATE_ALL, "Duplicate all slices of the left list."},
        {IDC_REMOVE, "Remove selected slices from the left list."},
        {IDC_INVERT, "Reverse the sequence of the selected slices in the top-down order."},
        {IDC_IMPORT, "Load slice sequence from file to the left list."},
        {IDC_EXPORT, "Save slice sequence from the left list to file."},
        {IDC_NX, "Horizontal number of samples common to all object transmission functions."},
        {IDC_NY, "Vertical number of samples common to all object transmission functions."},
        {IDC_REPEAT_X, "Horizontal, periodic repeat of transmisison functions in the calculation. Improves angular "
                       "sampling rate."},
        {IDC_REPEAT_Y, "Vertical, periodic repeat of transmisison functions in the calculation. Improves angular "
                       "sampling rate."},
        {IDC_SLICES, "Loaded slice data / object transmission functions."},
        {IDC_LOAD, "Load previously saved object transmission function from files to the right list."},
        {IDC_SAVE, "Store current object transmission function from the right list to files."},
        {IDC_DELETE, "Delete selected object transmission functions from the right list."},
        {IDC_DELETE_ALL, "Delete all object transmission functions from the right list."},
    });
    return TRUE;
}

// Rebuilds the left list from the stack and sums the thickness in the same pass. Call it after a
// change to the stack or the slices; the sum reaches its field with the next UpdateData(FALSE).
// Slices of 0.2 and 0.19 nm in the stack 0, 1, 0 give 0.59 nm.
int CMSSetupSetupSlcDlg::UpdateSequenceList()
{
    if (!m_pParams || !m_SequenceList.m_hWnd)
        return 0;
    const CMultiSliceParams& ms = m_pParams->m_MSParams;
    // The sequence may hold 100000 entries: the list takes them in one piece.
    std::vector<std::string> rows;
    rows.reserve(ms.m_SliceStack.size());
    float thickness = 0.0f;
    for (size_t p = 0; p < ms.m_SliceStack.size(); ++p) {
        const unsigned k = ms.m_SliceStack[p];
        // An entry that points past the slices gets no row. The list is then shorter than the
        // stack, and RowsMatchStack blocks the edits that go by row number.
        if (k >= ms.m_Slices.size())
            continue;
        const CSliceParams& slice = ms.m_Slices[k];
        rows.push_back(Format("% 4d: ID=%d - %s%s", int(p), int(k), SliceMadeMark(slice).c_str(), slice.m_szTitle));
        thickness += slice.m_fThickness;
    }
    m_SequenceList.SetStrings(rows);
    m_fMaxThickness = thickness;
    return 1;
}

int CMSSetupSetupSlcDlg::SetupSliceListColumns()
{
    // No window is not an error at this point; UpdateSliceList reports the missing list itself.
    if (!m_SliceList.m_hWnd)
        return 1;
    m_SliceList.SetExtendedStyle(m_SliceList.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    // Deletes the first column until none is left, so a repeated setup does not add the four
    // columns again.
    while (m_SliceList.DeleteColumn(0)) {
    }
    for (int c = 0; c < 4; ++c)
        m_SliceList.InsertColumn(c, kColumns[c], LVCFMT_LEFT, TextWidth(kColumns[c]) + kColumnMargin);
    return 1;
}

// Columns grow and do not shrink here, so a width the user has enlarged survives a refresh.
void CMSSetupSetupSlcDlg::WidenColumn(int column, const std::string& text)
{
    const int width = TextWidth(text) + kColumnMargin;
    if (m_SliceList.GetColumnWidth(column) < width)
        m_SliceList.SetColumnWidth(column, width);
}

// Returns 1 without parameters, as there is nothing to show then, and 0 when the columns are not
// set up. Row i stands for slice i, which SelectedSliceRows and the delete handler rely on;
// sorting the rows would break both.
int CMSSetupSetupSlcDlg::UpdateSliceList()
{
    if (!m_pParams)
        return 1;
    if (!m_SliceList.m_hWnd || m_SliceList.GetColumnWidth(3) <= 0) {
        Log("Invalid header setup. Failed to update the slice data list.");
        return 0;
    }
    const std::vector<CSliceParams>& slices = m_pParams->m_MSParams.m_Slices;
    const size_t count = std::min<size_t>(slices.size(), INT32_MAX);
    std::vector<std::vector<std::string>> rows(count);
    for (size_t i = 0; i < count; ++i) {
        const CSliceParams& slice = slices[i];
        rows[i] = {Format("%d", int(i)), SliceMadeMark(slice) + slice.m_szTitle, Format("%d", int(slice.m_nVariations)),
                   slice.m_szFileName};
        for (int c = 0; c < 4; ++c)
            WidenColumn(c, rows[i][size_t(c)]);
    }
    m_SliceList.SetRows(rows);
    return 1;
}

// Gives -1 without a selection. The value is capped at the row count, because the stored selection
// may be older than the list.
int CMSSetupSetupSlcDlg::GetFirstSelection() const
{
    if (m_Selection.empty())
        return -1;
    const int rows = m_SequenceList.m_hWnd ? m_SequenceList.GetCount() : 0;
    return std::min(m_Selection.front(), rows);
}

int CMSSetupSetupSlcDlg::GetLastSelection() const { return m_Selection.empty() ? -1 : m_Selection.back(); }

// Guards the handlers that use a row number as a stack position: equal counts and valid entries
// mean that row n is stack[n]. On a mismatch it logs and the caller leaves the stack alone. Needs
// m_pParams, so callers test that first.
bool CMSSetupSetupSlcDlg::RowsMatchStack()
{
    const CMultiSliceParams& ms = m_pParams->m_MSParams;
    const size_t rows = m_SequenceList.m_hWnd ? size_t(m_SequenceList.GetCount()) : 0;
    const bool valid = std::all_of(ms.m_SliceStack.begin(), ms.m_SliceStack.end(),
                                   [&](unsigned k) { return k < ms.m_Slices.size(); });
    if (valid && rows == ms.m_SliceStack.size())
        return true;
    Log("ERROR: Internal slice data does not match to the displayed list.");
    return false;
}

// The rows come out in ascending order and are at the same time slice indices. Without a list
// window the result is empty.
std::vector<int> CMSSetupSetupSlcDlg::SelectedSliceRows() const
{
    std::vector<int> rows;
    if (!m_SliceList.m_hWnd)
        return rows;
    for (int i = m_SliceList.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_SliceList.GetNextItem(i, LVNI_SELECTED))
        rows.push_back(i);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Moves the selected rows as a group, which stops once its first row is at the top. Going from top
// to bottom matters: with A B C D and rows 1 and 2 selected, the swaps give B A C D and then B C A
// D, and the selection becomes 0 and 1. In the other direction one entry would be carried past the
// other.
void CMSSetupSetupSlcDlg::OnButtonMoveUp()
{
    UpdateData(TRUE);
    if (m_pParams && !m_Selection.empty() && GetFirstSelection() > 0 && RowsMatchStack()) {
        std::vector<unsigned>& stack = m_pParams->m_MSParams.m_SliceStack;
        for (int& row : m_Selection)
            if (row > 0 && size_t(row) < stack.size()) {
                std::swap(stack[size_t(row) - 1], stack[size_t(row)]);
                --row;
            }
    }
    UpdateSequenceList();
    UpdateData(FALSE);
}

// Mirrors OnButtonMoveUp and therefore runs from the last row to the first. A B C D with rows 1
// and 2 selected becomes A B D C, then A D B C, with rows 2 and 3 selected. Nothing moves once the
// last selected row is at the end.
void CMSSetupSetupSlcDlg::OnButtonMoveDown()
{
    UpdateData(TRUE);
    if (m_pParams && !m_Selection.empty() && GetLastSelection() < m_SequenceList.GetCount() - 1 && RowsMatchStack()) {
        std::vector<unsigned>& stack = m_pParams->m_MSParams.m_SliceStack;
        for (auto it = m_Selection.rbegin(); it != m_Selection.rend(); ++it)
            if (*it >= 0 && size_t(*it) + 1 < stack.size()) {
                std::swap(stack[size_t(*it)], stack[size_t(*it) + 1]);
                ++*it;
            }
    }
    UpdateSequenceList();
    UpdateData(FALSE);
}

// Puts the copies behind the last selected row, in their order. Since they go in after the rows
// still to be read, those keep their positions. A B C with rows 0 and 2 selected becomes A B C A
// C, and the selection stays on the originals.
void CMSSetupSetupSlcDlg::OnButtonDuplicate()
{
    UpdateData(TRUE);
    if (m_pParams && !m_Selection.empty() && RowsMatchStack()) {
        std::vector<unsigned>& stack = m_pParams->m_MSParams.m_SliceStack;
        size_t p = size_t(GetLastSelection()) + 1;
        for (int row : m_Selection) {
            if (row < 0 || size_t(row) >= stack.size())
                continue;
            const unsigned entry = stack[size_t(row)];
            stack.insert(stack.begin() + std::ptrdiff_t(std::min(p, stack.size())), entry);
            ++p;
        }
    }
    UpdateSequenceList();
    UpdateData(FALSE);
}

void CMSSetupSetupSlcDlg::OnButtonDuplicateAll()
{
    UpdateData(TRUE);
    if (m_pParams && m_SequenceList.GetCount() > 0) {
        std::vector<unsigned>& stack = m_pParams->m_MSParams.m_SliceStack;
        // The copy is needed: inserting a vector's own range into itself is not allowed, as the
        // insertion may move the storage the iterators point to. No row number is used, so the
        // match test is not needed here.
        const std::vector<unsigned> copy = stack;
        stack.insert(stack.end(), copy.begin(), copy.end());
    }
    UpdateSequenceList();
    UpdateData(FALSE);
}

void CMSSetupSetupSlcDlg::OnButtonRemove()
{
    UpdateData(TRUE);
    if (m_pParams && !m_Selection.empty() && RowsMatchStack()) {
        std::vector<unsigned>& stack = m_pParams->m_MSParams.m_SliceStack;
        const int first = m_Selection.front();
        // Erases from the back, so the positions of the rows still to be erased stay valid.
        for (auto it = m_Selection.rbegin(); it != m_Selection.rend(); ++it)
            if (*it >= 0 && size_t(*it) < stack.size())
                stack.erase(stack.begin() + *it);
        // The row now at the first removed position, or the last row when the removal reached the end.
        m_Selection.clear();
        // With five entries and rows 3 and 4 removed, three remain and min(3, 2) selects row 2. An
        // empty stack leaves no selection.
        if (!stack.empty())
            m_Selection.push_back(std::min(first, int(stack.size()) - 1));
    }
    UpdateSequenceList();
    UpdateData(FALSE);
}

// Swaps the outermost selected rows and works inward; rows between them that are not selected keep
// their place. For A B C D with rows 0, 2 and 3 selected, A and D change places and C, the middle
// one, stays: D B C A. The selection itself does not change.
void CMSSetupSetupSlcDlg::OnButtonInvertSelection()
{
    UpdateData(TRUE);
    if (m_pParams && m_Selection.size() >= 2 && RowsMatchStack()) {
        std::vector<unsigned>& stack = m_pParams->m_MSParams.m_SliceStack;
        const size_t count = m_Selection.size();
        for (size_t k = 0; k < count / 2; ++k) {
            const int a = m_Selection[k], b = m_Selection[count - 1 - k];
            if (a >= 0 && b >= 0 && size_t(a) < stack.size() && size_t(b) < stack.size())
                std::swap(stack[size_t(a)], stack[size_t(b)]);
        }
    }
    UpdateSequenceList();
    UpdateData(FALSE);
}

// Inserts in front of the last selected row, or at the end without a selection, and selects the
// last inserted entry. A B C with row 1 selected and X, Y inserted becomes A X Y B C, with row 2
// selected. Callers have tested m_pParams and pass valid slice indices. An empty list leaves the
// stack as it is but clears the selection.
void CMSSetupSetupSlcDlg::InsertSlices(const std::vector<unsigned>& slices)
{
    std::vector<unsigned>& stack = m_pParams->m_MSParams.m_SliceStack;
    const bool selected = !m_Selection.empty();
    size_t p = selected ? std::min(size_t(GetLastSelection()), stack.size()) : stack.size();
    for (unsigned k : slices) {
        stack.insert(stack.begin() + std::ptrdiff_t(p), k);
        // Moving on by one keeps the given order; inserting at a fixed place would reverse it.
        ++p;
    }
    m_Selection.clear();
    if (selected && !slices.empty())
        m_Selection.push_back(int(p) - 1);
}

// Uses the rows selected in the right list as slice indices and drops those beyond the slice
// vector. The selection in the left list decides where they go.
void CMSSetupSetupSlcDlg::OnButtonInsert()
{
    UpdateData(TRUE);
    if (m_pParams && RowsMatchStack()) {
        std::vector<unsigned> slices;
        for (int row : SelectedSliceRows())
            if (size_t(row) < m_pParams->m_MSParams.m_Slices.size())
                slices.push_back(unsigned(row));
        InsertSlices(slices);
    }
    UpdateSequenceList();
    UpdateData(FALSE);
}

// Inserts one full period, the indices 0 to n - 1, at the place that InsertSlices chooses.
void CMSSetupSetupSlcDlg::OnButtonInsertAll()
{
    UpdateData(TRUE);
    if (m_pParams && !m_pParams->m_MSParams.m_Slices.empty() && RowsMatchStack()) {
        std::vector<unsigned> slices(m_pParams->m_MSParams.m_Slices.size());
        for (size_t k = 0; k < slices.size(); ++k)
            slices[k] = unsigned(k);
        InsertSlices(slices);
    }
    UpdateSequenceList();
    UpdateData(FALSE);
}

// Writes the number of entries and then one index per entry: the stack 0, 1, 0 becomes 3, 0, 1, 0.
// The file holds indices and no slice names, so it fits only a set of slices in the same order.
void CMSSetupSetupSlcDlg::OnButtonExportSequence()
{
    UpdateData(TRUE);
    if (m_pParams && !m_pParams->m_MSParams.m_SliceStack.empty()) {
        CMultiSliceParams& ms = m_pParams->m_MSParams;
        CFileDialog dlg(FALSE, "prm", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Parameter File (*.prm)|*.prm||",
                        this);
        if (dlg.DoModal() == IDOK) {
            // File errors reach the user through the file-error box; an earlier file stays whole.
            WriteFileReplacing(dlg.GetPathName(), [&ms](CStdioFile* file) {
                // A 0 from this function reports a failed write, which must end the output so that
                // an incomplete sequence does not replace the earlier file.
                if (!ms.WriteInt(file, int(std::min<size_t>(ms.m_SliceStack.size(), INT32_MAX)), {}))
                    return 0;
                for (unsigned k : ms.m_SliceStack)
                    if (!ms.WriteUInt(file, k, {}))
                        return 0;
                return 1;
            });
        }
    }
    UpdateSequenceList();
    UpdateData(FALSE);
}

void CMSSetupSetupSlcDlg::OnButtonImportSequence()
{
    UpdateData(TRUE);
    if (m_pParams) {
        CMultiSliceParams& ms = m_pParams->m_MSParams;
        // Entries are checked against the number of loaded slices, so without slices none could be
        // accepted.
        if (ms.m_Slices.empty()) {
            MessageBox("Aborting slice sequence import. Please, load phase gratings first!", "Import aborted",
                       MB_OK | MB_ICONERROR);
            Log("Aborting slice sequence import, because no phase gratings are present.");
        } else {
            CFileDialog dlg(TRUE, "prm", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, "Parameter File (*.prm)|*.prm||",
                            this);
            if (dlg.DoModal() == IDOK) {
                const std::string path = dlg.GetPathName();
                CStdioFile file;
                bool ok = file.Open(path, CFile::modeRead | CFile::typeText);
                // Gathers the entries apart from the stack, so a file that fails halfway leaves
                // the current sequence as it was.
                std::vector<unsigned> accepted;
                int64_t count = 0;
                if (ok) {
                    ms.Log("Importing object slice sequence from file [" + path + "]");
                    // A negative count, or one that is no number, is no sequence at all.
                    ok = ms.ReadCount(&file, count) != 0 && count >= 0;
                    // Entries beyond what the file can hold end at the first failed read anyway; an
                    // entry that is no index of a slice is skipped.
                    for (int64_t i = 0; ok && i < count; ++i) {
                        std::string entry;
                        int64_t k = 0;
                        // A missing or empty entry means that the file holds less than its count
                        // promises, and the whole import fails. An entry that can be read but does
                        // not fit is just skipped: with 4 slices and the entries 0, 7, 2 the
                        // result is 0, 2 and a warning, since 2 of 3 were accepted.
                        ok = ms.ReadString(&file, entry) != 0 && !entry.empty();
                        if (ok && ReadIntegerText(entry, k) == NumberText::Number && k >= 0 &&
                            uint64_t(k) < ms.m_Slices.size())
                            accepted.push_back(unsigned(k));
                    }
                    file.Close();
                }
                if (!ok) {
                    MessageBox("Failed to load slice sequence from file [" + path + "].", "Error", MB_OK | MB_ICONERROR);
                    ms.Log("ERROR: Failed to load slice sequence from file [" + path + "].");
                } else {
                    if (int64_t(accepted.size()) < int64_t(count)) {
                        MessageBox("Incomplete import of slice sequence from file [" + path + "].", "Warning",
                                   MB_OK | MB_ICONWARNING);
                        ms.Log("Warning: Incomplete import of slice sequence from file [" + path + "].");
                    }
                    ms.m_SliceStack = std::move(accepted);
                }
            }
        }
    }
    UpdateSequenceList();
    UpdateData(FALSE);
}

// Removes the selected slices and repairs the stack, whose entries are indices into the same
// vector. Both lists must agree with the data first, because the selected rows are taken as slice
// indices.
void CMSSetupSetupSlcDlg::OnButtonDelete()
{
    UpdateData(TRUE);
    if (!m_pParams || !m_SliceList.m_hWnd)
        return;
    CMultiSliceParams& ms = m_pParams->m_MSParams;
    const std::vector<int> rows = SelectedSliceRows();
    if (m_SliceList.GetItemCount() == 0 || rows.empty())
        return;
    if (size_t(m_SequenceList.GetCount()) != ms.m_SliceStack.size() ||
        size_t(m_SliceList.GetItemCount()) != ms.m_Slices.size()) {
        Log("ERROR: Internal slice data does not match to the displayed list.");
        return;
    }
    {
        // The enclosing block sets the life of this object: it is made before the first slice
        // changes and ends when slices and stack agree again, before the lists are refilled. Keep
        // changes to the slices inside the block.
        CSliceChangeNotice notice(m_pSliceObserver);
        // In one pass, however many rows are selected: the stack loses the entries of deleted slices
        // and the others are renumbered by the deleted slices below them.
        const size_t count = ms.m_Slices.size();
        std::vector<char> gone(count, 0);
        for (int row : rows)
            if (row >= 0 && size_t(row) < count)
                gone[size_t(row)] = 1;
        // Maps old to new indices. With 4 slices and slice 1 deleted the map is 0, 1, 1, 2; the
        // stack 0, 1, 2, 3, 1 loses both entries of 1 and 0, 2, 3 becomes 0, 1, 2. The value at a
        // deleted index goes unused.
        std::vector<unsigned> renumbered(count);
        size_t kept = 0;
        for (size_t k = 0; k < count; ++k) {
            renumbered[k] = unsigned(kept);
            if (!gone[k]) {
                // Closes the gaps by moving kept slices down in order; the erase below cuts off
                // the leftover tail. The test avoids copying a slice onto itself.
                if (kept != k)
                    ms.m_Slices[kept] = ms.m_Slices[k];
                ++kept;
            }
        }
        const size_t deleted = count - kept;
        if (deleted == 0)
            return;
        ms.m_Slices.erase(ms.m_Slices.begin() + std::ptrdiff_t(kept), ms.m_Slices.end());
        // Has to run before the renumbering, because the marks refer to the old indices.
        std::erase_if(ms.m_SliceStack, [&](unsigned k) { return k < count && gone[k]; });
        // An entry that was already out of range is lowered by the number of deleted slices. It
        // thus stays out of range and does not suddenly point to a real slice.
        for (unsigned& k : ms.m_SliceStack)
            k = k < count ? renumbered[k] : unsigned(k - deleted);
        if (ms.m_Slices.empty()) {
            ms.m_strSliceFolder.clear();
            ms.m_strSliceName.clear();
        }
    }
    // The index -1 addresses all rows. Otherwise the selection would stay at its row numbers,
    // where other slices now stand.
    m_SliceList.SetItemState(-1, 0, LVIS_SELECTED);
    UpdateSliceList();
    UpdateSequenceList();
    // Stack rows may have vanished or moved up, so the old selection would mark different entries.
    m_Selection.clear();
    UpdateData(FALSE);
}

// Asks first and then drops the slices together with the stack, since entries without slices would
// point nowhere. Folder and name of the slice set go as well.
void CMSSetupSetupSlcDlg::OnButtonDeleteAll()
{
    UpdateData(TRUE);
    if (!m_pParams)
        return;
    CMultiSliceParams& ms = m_pParams->m_MSParams;
    if (ms.m_Slices.empty())
        return;
    if (MessageBox("All slice data will be deleted.\nDo you really want to do this?", "Delete All Data?",
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    {
        CSliceChangeNotice notice(m_pSliceObserver);
        ms.m_SliceStack.clear();
        ms.m_Slices.clear();
        ms.m_nObjectSlices = 0;
        ms.m_strSliceFolder.clear();
        ms.m_strSliceName.clear();
    }
    UpdateSliceList();
    UpdateSequenceList();
    m_Selection.clear();
    UpdateData(FALSE);
}

// Empties the sequence alone; the loaded slices stay and can be inserted again.
void CMSSetupSetupSlcDlg::OnButtonClearSequence()
{
    UpdateData(TRUE);
    if (m_pParams) {
        m_pParams->m_MSParams.m_SliceStack.clear();
        m_pParams->m_MSParams.m_nObjectSlices = 0;
    }
    UpdateSequenceList();
    UpdateData(FALSE);
}

// Replaces the sequence by the loaded slices repeated in order up to a thickness the user enters.
// The thicknesses are checked before the prompt opens, and cancelling it keeps the sequence.
void CMSSetupSetupSlcDlg::OnButtonSetThickness()
{
    UpdateData(TRUE);
    if (!m_pParams)
        return;
    CMultiSliceParams& ms = m_pParams->m_MSParams;
    if (ms.m_Slices.empty()) {
        MessageBox("Sample thickness cannot be defined without slice data.\nPlease, create or load slice data first!",
                   "Information", MB_OK | MB_ICONINFORMATION);
        UpdateData(FALSE);
        return;
    }
    float total = 0.0f;
    for (size_t k = 0; k < ms.m_Slices.size(); ++k) {
        const float thickness = ms.m_Slices[k].m_fThickness;
        // No load or creation makes such a slice; one would make every sum and the prompt "nan".
        if (!std::isfinite(thickness)) {
            // C libraries differ in how they print a NaN, some with a sign, so the word is fixed
            // here.
            const std::string value = std::isnan(thickness) ? "nan" : Format("%g", double(thickness));
            MessageBox(Format("Sample thickness cannot be defined because slice ID=%zu (%s) has a thickness of %s nm.",
                              k, ms.m_Slices[k].m_szTitle, value.c_str()),
                       "Error", MB_OK | MB_ICONERROR);
            UpdateData(FALSE);
            return;
        }
        total += thickness;
    }
    // A period without thickness would add entries without coming closer to the target, and the
    // loop below would run to its entry limit.
    if (!(total > 0.0f)) {
        MessageBox("Sample thickness cannot be defined because slice data has zero thickness.", "Error",
                   MB_OK | MB_ICONERROR);
        UpdateData(FALSE);
        return;
    }
    CSetSampleThickness prompt(this);
    // The prompt opens with the thickness of the present sequence, or with 0 if that sum is not
    // finite.
    prompt.m_fThickness = std::isfinite(m_fMaxThickness) ? m_fMaxThickness : 0.0f;
    // No slice fits into less than the first one: the user's sequence would be emptied.
    prompt.m_Range = RangeFrom(InputRange::SampleThickness, double(ms.m_Slices[0].m_fThickness));
    if (prompt.DoModal() == IDOK) {
        const float target = prompt.m_fThickness;
        if (ms.m_pLog)
            ms.m_pLog->WriteDebug(Format("CMSSetupSetupSlcDlg::OnButtonSetThickness: Creating a periodic slice stack up "
                                         "to %.2f nm thickness.",
                                         double(target)),
                                  2);
        ms.m_SliceStack.clear();
        float t = 0.0f;
        const size_t n = ms.m_Slices.size();
        // Cycles through the slices and stops at the first that would pass the target, even if a
        // thinner one further on would fit. With slices of 0.2 and 0.3 nm and a target of 0.9, the
        // sum goes 0.2, 0.5, 0.7; the next 0.3 would make 1.0, so the stack is 0, 1, 0 with 0.7
        // nm.
        for (size_t k = 0; t + ms.m_Slices[k].m_fThickness <= target; k = (k + 1) % n) {
            // Tested before the entry is added, so the stack holds at most kMaxStackEntries. What
            // was built up to then is kept, and the message names the thickness reached.
            if (ms.m_SliceStack.size() >= kMaxStackEntries) {
                MessageBox(Format("The object slice sequence is limited to %zu entries.\n"
                                  "It ends at %.2f nm instead of %.2f nm.",
                                  kMaxStackEntries, double(t), double(target)),
                           "Warning", MB_OK | MB_ICONWARNING);
                break;
            }
            ms.m_SliceStack.push_back(unsigned(k));
            t += ms.m_Slices[k].m_fThickness;
        }
        // Must come before the log line, which prints the m_fMaxThickness computed in this call.
        UpdateSequenceList();
        if (m_pLog)
            m_pLog->WriteDebug(Format("CMSSetupSetupSlcDlg::OnButtonSetThickness: The new slice sequence has %zu "
                                      "entries and a maximum thickness of %.4f nm.",
                                      ms.m_SliceStack.size(), double(m_fMaxThickness)),
                               3);
    }
    UpdateSequenceList();
    UpdateData(FALSE);
}
