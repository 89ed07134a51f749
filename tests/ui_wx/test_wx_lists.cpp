// Lists on the desktop backend: a batch of any size reaches the toolkit in one step, a single added,
// inserted, changed or deleted row is sent alone (the rest of the list is not sent again), and what the
// user selects with clicks and Shift-clicks reaches the layer as one change.
#include "WxFixture.h"

#include "platform/Format.h"

#include <cstdint>
#include <functional>

#include <string>
#include <vector>

namespace {

// These values must match the numbers written out in the template text below, because the text
// cannot refer to the enumerators.
enum : UINT { IDD_LISTS = 501, IDC_LISTS_COMBO = 1101, IDC_LISTS_BOX = 1102, IDC_LISTS_VIEW = 1103 };

// The list box carries extsel, so it can hold several selected rows at once; the Shift-click test
// and SetSelItems depend on that.
const char* const kListsTemplate = R"(
dialog 501 "Lists" 300 160 caption sysmenu modalframe
font 8 "MS Shell Dlg"
control 1101 combo "" 6 6 100 80 tabstop
control 1102 listbox "" 6 24 100 130 tabstop vscroll border extsel
control 1103 listview "" 112 6 180 148 tabstop border
end
)";

// Notes the notifications of the lists, as an owner's handlers see them.
class ListsDialog : public CDialog {
public:
    ListsDialog() : CDialog(IDD_LISTS)
    {
        ON_LBN_SELCHANGE(IDC_LISTS_BOX, &ListsDialog::OnBoxChange);
        ON_CBN_SELCHANGE(IDC_LISTS_COMBO, &ListsDialog::OnComboChange);
        ON_NOTIFY(LVN_ITEMCHANGED, IDC_LISTS_VIEW, &ListsDialog::OnViewChange);
    }
    // These accessors work only once the dialog has been created, and each unchecked cast relies
    // on the template giving that id the matching kind of control.
    CComboBox& Combo() { return *static_cast<CComboBox*>(GetDlgItem(IDC_LISTS_COMBO)); }
    CListBox& Box() { return *static_cast<CListBox*>(GetDlgItem(IDC_LISTS_BOX)); }
    CListCtrl& View() { return *static_cast<CListCtrl*>(GetDlgItem(IDC_LISTS_VIEW)); }

    // The counts run on for the life of the dialog and are not reset between steps, so the tests
    // expect running totals.
    int boxChanges = 0, comboChanges = 0, selectedNotes = 0, deselectedNotes = 0;

private:
    void OnBoxChange() { ++boxChanges; }
    void OnComboChange() { ++comboChanges; }
    void OnViewChange(NMHDR* hdr, LRESULT* result)
    {
        // NMHDR is the first member of NMLISTVIEW, so the header pointer of this notification also
        // points to the full record.
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(hdr);
        // Only a transition of the selected bit counts. A note in which the row was already
        // selected, or in which some other state changed, leaves both counters alone.
        if ((nm->uNewState & LVIS_SELECTED) && !(nm->uOldState & LVIS_SELECTED))
            ++selectedNotes;
        if (!(nm->uNewState & LVIS_SELECTED) && (nm->uOldState & LVIS_SELECTED))
            ++deselectedNotes;
        *result = 0;
    }
};

class WxLists : public WxTest {
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the session is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string error;
        // The template has to be registered before Create can find the dialog by its id.
        ASSERT_TRUE(session->AddDialogTemplates(kListsTemplate, &error)) << error;
        ASSERT_TRUE(dialog.Create(IDD_LISTS));
        dialog.ShowWindow(SW_SHOW);
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dialog.m_hWnd); }, 10000));
        Settle(200);
    }
    void TearDown() override
    {
        // The handle is still null when SetUp stopped before Create. The dialog goes first, while
        // the base fixture has not yet been torn down.
        if (dialog.m_hWnd)
            dialog.DestroyWindow();
        WxTest::TearDown();
    }

    static std::vector<std::string> Names(int count, const char* prefix)
    {
        std::vector<std::string> names;
        // Zero padding keeps the names equally long: a count of 3 with prefix "D" gives "D
        // 000000", "D 000001" and "D 000002".
        for (int k = 0; k < count; ++k)
            names.push_back(Format("%s %06d", prefix, k));
        return names;
    }

    ListsDialog dialog;
};

// The rows a control shows are the layer's, after every kind of change; the toolkit is sent the whole
// list once for a batch and one row for a one-row change.
TEST_F(WxLists, ABatchIsSentOnceAndASingleRowAlone)
{
    constexpr int kCount = 100000;
    struct Step {
        const char* name;
        std::function<void()> change;
        int rows;          // rows the layer holds afterwards
        uint64_t written;  // rows sent to the toolkit for the change
    };
    for (HWND list : {dialog.Combo().m_hWnd, dialog.Box().m_hWnd}) {
        auto& items = *static_cast<CItemListCtrl*>(CWnd::FromHandle(list));
        SCOPED_TRACE(list == dialog.Combo().m_hWnd ? "drop-down list" : "list box");
        // The steps build on each other and must run in this order: 100000 rows, then 100001,
        // 100002 and back to 100001 after the deletion. A deletion or a selection sends no row
        // text, hence 0 written.
        const Step steps[] = {
            {"a batch", [&] { items.SetStrings(Names(kCount, "D")); }, kCount, kCount},
            {"one added", [&] { items.AddString("added"); }, kCount + 1, 1},
            {"one inserted in the middle", [&] { items.InsertString(50000, "inserted"); }, kCount + 2, 1},
            {"one deleted at the front", [&] { items.DeleteString(0); }, kCount + 1, 0},
            {"a selection", [&] { items.SetCurSel(kCount - 7); }, kCount + 1, 0},
            {"a short batch", [&] { items.SetStrings({"a", "b", "c"}); }, 3, 3},
            {"emptied", [&] { items.ResetContent(); }, 0, 0},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            // The toolkit's counter is cumulative, so each step is judged by the difference from
            // this reading.
            const uint64_t before = wx->NativeRowsWritten(list);
            step.change();
            EXPECT_EQ(wx->NativeRowsWritten(list) - before, step.written);
            // A wrong count ends the test here, since the row numbers below would no longer be
            // meaningful.
            ASSERT_EQ(wx->NativeItemCount(list), step.rows);
            ASSERT_EQ(items.GetCount(), step.rows);
            // First, middle and last row. For an empty list these are 0, 0 and -1, and the range
            // check rejects all of them.
            for (int row : {0, step.rows / 2, step.rows - 1})
                if (row >= 0 && row < step.rows) {
                    std::string text;
                    list == dialog.Combo().m_hWnd ? dialog.Combo().GetLBText(row, text) : dialog.Box().GetText(row, text);
                    EXPECT_EQ(wx->NativeItemText(list, row, 0), text) << row;
                }
        }
    }

    CListCtrl& view = dialog.View();
    view.InsertColumn(0, "Name", LVCFMT_LEFT, 80);
    view.InsertColumn(1, "Angle", LVCFMT_LEFT, 60);
    std::vector<std::vector<std::string>> rows;
    for (int k = 0; k < kCount; ++k)
        rows.push_back({Format("R%06d", k), Format("%d", k % 360)});
    // Order matters here too. The insertion makes kCount a valid index, that of the last row,
    // which the cell change then uses. Deleting row 3 moves "new" from row 10 to row 9 and the
    // changed row to kCount - 1.
    const Step steps[] = {
        {"a batch", [&] { view.SetRows(rows); }, kCount, kCount},
        {"one inserted", [&] { view.InsertItem(10, "new"); }, kCount + 1, 1},
        {"one cell changed", [&] { view.SetItemText(kCount, 1, "changed"); }, kCount + 1, 1},
        {"one deleted", [&] { view.DeleteItem(3); }, kCount, 0},
        {"every row selected", [&] { view.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED); }, kCount, 0},
        {"a column widened", [&] { view.SetColumnWidth(1, 90); }, kCount, 0},
        {"all deleted", [&] { view.DeleteAllItems(); }, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const uint64_t before = wx->NativeRowsWritten(view.m_hWnd);
        step.change();
        EXPECT_EQ(wx->NativeRowsWritten(view.m_hWnd) - before, step.written);
        ASSERT_EQ(wx->NativeItemCount(view.m_hWnd), step.rows);
        // Rows 9 and 10 cover the inserted row both before and after the deletion shifts it up by
        // one.
        for (int row : {0, 9, 10, step.rows / 2, step.rows - 1})
            if (row >= 0 && row < step.rows) {
                for (int column : {0, 1})
                    EXPECT_EQ(wx->NativeItemText(view.m_hWnd, row, column), view.GetItemText(row, column)) << row;
            }
    }
}

// A click selects one row, a click with Shift every row from there: the list box reports one change,
// the list view one note per row, and the layer holds what the toolkit shows.
TEST_F(WxLists, ClicksAndShiftClicksSelectRowsInOneChange)
{
    constexpr int kCount = 20000;
    CListBox& box = dialog.Box();
    box.SetStrings(Names(kCount, "S"));
    CListCtrl& view = dialog.View();
    view.InsertColumn(0, "Name", LVCFMT_LEFT, 80);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& name : Names(kCount, "V"))
        rows.push_back({name});
    view.SetRows(rows);

    ASSERT_TRUE(wx->NativeSelect(box.m_hWnd, 5));
    EXPECT_EQ(box.GetSelCount(), 1);
    EXPECT_EQ(box.GetSel(5), 1);
    // The range runs from the clicked row 5 to row 19999 inclusive, which is 19995 rows, or kCount
    // - 5.
    ASSERT_TRUE(wx->NativeExtendSelection(box.m_hWnd, kCount - 1));
    EXPECT_EQ(box.GetSelCount(), kCount - 5);
    EXPECT_EQ(box.GetSel(4), 0);
    EXPECT_EQ(box.GetSel(kCount - 1), 1);
    // One change for the click and one for the whole extension, however many rows it added.
    EXPECT_EQ(dialog.boxChanges, 2);
    ASSERT_TRUE(wx->NativeSelect(box.m_hWnd, 2));
    EXPECT_EQ(box.GetSelCount(), 1);
    EXPECT_EQ(dialog.boxChanges, 3);

    ASSERT_TRUE(wx->NativeSelect(view.m_hWnd, 3));
    // The view's selection is awaited by running the event loop, whereas the list box is read
    // straight after the click.
    ASSERT_TRUE(wx->RunUntil([&] { return view.GetSelectedCount() == 1; }, 5000));
    EXPECT_EQ(view.GetNextItem(-1, LVNI_SELECTED), 3);
    EXPECT_EQ(dialog.selectedNotes, 1);
    ASSERT_TRUE(wx->NativeExtendSelection(view.m_hWnd, kCount - 1));
    ASSERT_TRUE(wx->RunUntil([&] { return view.GetSelectedCount() == UINT(kCount - 3); }, 10000));
    EXPECT_EQ(view.GetNextItem(-1, LVNI_SELECTED), 3);
    // The first click gave one note and the extension adds 19996, for rows 4 to 19999. Row 3 stays
    // selected and is not noted again.
    EXPECT_EQ(dialog.selectedNotes, kCount - 3);
    ASSERT_TRUE(wx->NativeSelect(view.m_hWnd, 0));
    // Row 0 lies outside the old range, so all 19997 selected rows must be dropped. Checking row 0
    // as well as the count makes sure the remaining row is the new one.
    ASSERT_TRUE(wx->RunUntil([&] { return view.GetSelectedCount() == 1 && view.GetItemState(0, LVIS_SELECTED); }, 10000));
    EXPECT_EQ(dialog.deselectedNotes, kCount - 3);

    // What the layer selects, the toolkit shows.
    view.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(wx->NativeSelectedCount(view.m_hWnd), kCount);
    // Index -1 addresses every row; a state of 0 under the selected mask clears the bit.
    view.SetItemState(-1, 0, LVIS_SELECTED);
    view.SetItemState(17, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(wx->NativeSelectedCount(view.m_hWnd), 1);
    box.SetSelItems({1, 7, 9});
    // Row 2 was still selected from the last click, so a count of 3 also shows that the new set
    // replaces the old one.
    EXPECT_EQ(wx->NativeSelectedCount(box.m_hWnd), 3);
    std::vector<int> every(kCount);
    for (int k = 0; k < kCount; ++k)
        every[size_t(k)] = k;
    box.SetSelItems(every);
    EXPECT_EQ(wx->NativeSelectedCount(box.m_hWnd), kCount);
    box.SetSel(-1, FALSE);
    EXPECT_EQ(wx->NativeSelectedCount(box.m_hWnd), 0);
}

}  // namespace
