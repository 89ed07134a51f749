// Typing into the number fields of a dialog on the desktop backend, key by key over each field's selected
// text, and taking the dialog's values: each text must be refused in a box that names the field, or
// stored as a value in the field's range; nothing outside the range is stored and nothing typed is
// mangled. Holds whether or not the edits of digits-only fields drop the keys that are no digits.
#pragma once

#include "DesktopSession.h"

#include "platform/NumberRange.h"
#include "platform/NumberText.h"
#include "platform/ui/Dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace typedranges {

// What a user may type into a number field: no number, none that ends, beyond the range, negative,
// nothing, a word.
inline const std::vector<std::string>& Texts()
{
    static const std::vector<std::string> texts = {"nan", "inf", "1e30", "-12.5", "", "abc"};
    return texts;
}

// A number field of a dialog: where it is typed, how the dialog takes it, and what it holds afterwards.
struct Field {
    CWnd* page;                     // the dialog or tab page that holds the edit
    int id;
    std::string label;              // as the dialog names it
    NumberRange range;              // from the range table
    std::function<double()> stored;  // the value the record holds now
    // The record is the dialog's working copy, which follows typing and is handed back only by an OK
    // that takes the values: after a refusal it is not looked at.
    bool workingCopy = false;
};

// The desktop session of the typing tests, on a backend that records message boxes (a real box would
// wait for a person).
template <class Backend>
class TypedRangesFixture : public DesktopTestOf<Backend> {
protected:
    using DesktopTestOf<Backend>::DesktopTestOf;
    using DesktopTestOf<Backend>::wx;

    void Show(CDialog& dlg)
    {
        dlg.ShowWindow(SW_SHOW);
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000)) << "the dialog did not appear";
    }
    void Settle(int ms) { wx->RunUntil([] { return false; }, ms); }

    // Types every text over the field (after `before`, which brings it to the front) and takes the
    // dialog's values with `take`. An OK that takes them hides the modeless dialog: it is shown again.
    void TypeEach(CDialog& dlg, const Field& f, const std::function<void()>& take, const std::function<void()>& before = {},
                  const std::vector<std::string>& texts = Texts())
    {
        HWND edit = f.page->GetDlgItem(f.id)->m_hWnd;
        const bool digitsOnly = (f.page->GetDlgItem(f.id)->Data().style & ES_NUMBER) != 0;
        for (const std::string& text : texts) {
            SCOPED_TRACE(f.label + " <- \"" + text + "\"");
            if (before)
                before();
            const std::string original = f.page->GetDlgItemText(f.id);
            const double held = f.stored();
            const size_t boxes = wx->boxes.size();
            ASSERT_TRUE(wx->NativeTypeOver(edit, text));
            Settle(30);
            // Nothing typed is mangled; a digits-only edit may have dropped what is no digit.
            std::string digits;
            for (char c : text)
                if (c >= '0' && c <= '9')
                    digits += c;
            const std::string typed = wx->NativeText(edit);
            EXPECT_TRUE(typed == text || (digitsOnly && typed == digits)) << "the edit shows \"" << typed << "\"";
            const double typing = f.stored();
            take();
            wx->RunUntil(
                [&] { return wx->boxes.size() > boxes || !wx->NativeShown(dlg.m_hWnd) || f.stored() != typing; }, 2000);
            Settle(30);
            const double now = f.stored();
            if (wx->boxes.size() > boxes) {
                // Refused: one box headed by the field's name; the record holds what it held.
                EXPECT_EQ(wx->boxes.size(), boxes + 1);
                EXPECT_EQ(wx->boxes.back().rfind(f.label + ": Enter ", 0), 0u) << wx->boxes.back();
                if (!f.workingCopy) {
                    EXPECT_TRUE(now == held || (std::isnan(now) && std::isnan(held))) << now;
                }
                EXPECT_TRUE(wx->NativeShown(dlg.m_hWnd));
                f.page->SetDlgItemText(f.id, original);
            } else {
                // Taken: the value as typed, inside the field's range.
                float typedValue = 0.0f;
                ASSERT_EQ(ReadFloatText(typed, typedValue, true), NumberText::Number) << "took \"" << typed << "\"";
                EXPECT_EQ(now, double(typedValue));
                EXPECT_TRUE(f.range.Contains(now)) << now;
                ++taken;
            }
            if (!wx->NativeShown(dlg.m_hWnd))
                Show(dlg);
            ++typedTexts;
        }
    }

    int typedTexts = 0, taken = 0;
};

}  // namespace typedranges
