// Data exchange in both directions and its refusals, on a modeless dialog.
#include "UiFixture.h"

#include <cfloat>
#include <limits>

namespace {

// A single edit is enough here: the dialogs built on it differ only in the type or the way they
// exchange it.
const char* kTemplate = R"(dialog 300 "Exchange" 120 60 caption
control 1 edit "" 4 4 50 12
end
)";

// The type of the member selects the DDX_Text overload, so one class serves the integer, unsigned,
// float and double tests.
template <class T>
class CValueDlg : public CDialog {
public:
    CValueDlg() : CDialog(300) {}
    T value{};
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 1, value); }
};

class ExchangeTest : public UiTest {
protected:
    // The base must come first: it creates the session that takes the template.
    void SetUp() override
    {
        UiTest::SetUp();
        AddTemplates(kTemplate);
    }
    // Saves `text` into the member; expects the refusal message when `message` is given.
    template <class T>
    bool Save(CValueDlg<T>& dlg, const std::string& text, const char* message)
    {
        // Registered before the save, because the box opens inside UpdateData. Without a message
        // none is expected, and a box that still appears makes the test fail at its end.
        if (message)
            ui->ExpectMessageBox(message, IDOK);
        dlg.GetDlgItem(1)->SetWindowText(text);
        // False when the exchange was refused.
        return dlg.UpdateData(TRUE);
    }
};

TEST_F(ExchangeTest, IntegerTextIsTakenOnlyWhenItIsOneWholeNumber)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // Spaces around the number and a plus sign are accepted. 2147483647 is the largest int and
    // passes; one more is refused rather than wrapped or cut off.
    const Case cases[] = {
        {"42", true, 42}, {"  -7 ", true, -7}, {"+3", true, 3}, {"2147483647", true, 2147483647},
        {"42abc", false, 0}, {"", false, 0}, {"abc", false, 0}, {"2147483648", false, 0}, {"1.5", false, 0},
        {"0x10", false, 0}, {"1e3", false, 0},
    };
    CValueDlg<int> dlg;
    ASSERT_TRUE(dlg.Create(300));
    for (const Case& c : cases) {
        // A value none of the texts gives, so a refused text can be seen to leave the member
        // alone.
        dlg.value = -999;
        EXPECT_EQ(Save(dlg, c.text, c.ok ? nullptr : "Enter an integer."), BOOL(c.ok)) << c.text;
        EXPECT_EQ(dlg.value, c.ok ? c.value : -999) << c.text;
    }
}

TEST_F(ExchangeTest, UnsignedTextRefusesSigns)
{
    CValueDlg<unsigned> dlg;
    ASSERT_TRUE(dlg.Create(300));
    // The largest 32-bit unsigned value, beyond the range of an int.
    EXPECT_TRUE(Save(dlg, "4294967295", nullptr));
    EXPECT_EQ(dlg.value, 4294967295u);
    EXPECT_FALSE(Save(dlg, "-1", "Enter a positive integer."));
    // Loading puts the member back over the refused "-1", which shows that the member was not
    // touched.
    dlg.UpdateData(FALSE);
    EXPECT_EQ(dlg.GetDlgItem(1)->GetWindowText(), "4294967295");
}

TEST_F(ExchangeTest, FloatTextIsReadInTheCLocaleAndShownWithSixDigits)
{
    struct Load {
        float value;
        const char* shown;
    };
    CValueDlg<float> dlg;
    ASSERT_TRUE(dlg.Create(300));
    // Six significant digits, not six decimals: 0.123456789 is rounded to 0.123457, 300 gets no
    // trailing zeros and a very small value takes an exponent.
    for (Load c : {Load{0.123456789f, "0.123457"}, Load{300.0f, "300"}, Load{1e-7f, "1e-07"}, Load{-2.5f, "-2.5"}}) {
        dlg.value = c.value;
        ASSERT_TRUE(dlg.UpdateData(FALSE));
        EXPECT_EQ(dlg.GetDlgItem(1)->GetWindowText(), c.shown);
    }
    EXPECT_TRUE(Save(dlg, "1e-3", nullptr));
    EXPECT_FLOAT_EQ(dlg.value, 0.001f);
    EXPECT_TRUE(Save(dlg, " .5 ", nullptr));
    EXPECT_FLOAT_EQ(dlg.value, 0.5f);
    // Besides plain nonsense, this covers a decimal comma, hexadecimal text, infinity and 1e39,
    // which is above the largest float of about 3.4e38.
    for (const char* bad : {"abc", "", "0,5", ".5x", "inf", "-inf", "nan", "1e39", "inf5", "-1e39", "0x10", "0x1p3"})
        EXPECT_FALSE(Save(dlg, bad, "Enter a number.")) << bad;
    // Still the 0.5 of the last accepted text, after the whole row of refusals.
    EXPECT_FLOAT_EQ(dlg.value, 0.5f);

    // A double field takes what a double holds, but nothing infinite or undefined.
    CValueDlg<double> wide;
    ASSERT_TRUE(wide.Create(300));
    // The same text the float field refused: the limit follows the type of the member. 1e999 below
    // is too large for a double as well.
    EXPECT_TRUE(Save(wide, "1e39", nullptr));
    EXPECT_EQ(wide.value, 1e39);
    for (const char* bad : {"inf", "nan", "1e999", "-1e999", "0x10", "infinity"})
        EXPECT_FALSE(Save(wide, bad, "Enter a number.")) << bad;
    EXPECT_EQ(wide.value, 1e39);
}

TEST(NumberText, OnlyFiniteFloatsAreNumbers)
{
    struct Case {
        const char* text;
        // True when nothing but spaces may follow the number; false when the number at the start
        // is enough, so "12abc" reads as 12.
        bool whole;
        NumberText read;
        float value;  // for Number
    };
    // With `whole` set, trailing text is judged before size: "1e39x" is not a number, though
    // "1e39" is out of range. An unfinished exponent is left unread, so "1e" and "1e+" give 1.
    const Case cases[] = {
        {"12.5", true, NumberText::Number, 12.5f},
        {"  -12.5  ", true, NumberText::Number, -12.5f},
        {"+3e2", true, NumberText::Number, 300.0f},
        {"1e-50", true, NumberText::Number, 0.0f},  // below the float range: the nearest float
        {"3.4e38", true, NumberText::Number, 3.4e38f},
        {"12abc", false, NumberText::Number, 12.0f},
        {"12abc", true, NumberText::NotANumber, 0},
        {"1e", false, NumberText::Number, 1.0f},
        {"", false, NumberText::Empty, 0},
        {" \t", true, NumberText::Empty, 0},
        {"-", false, NumberText::NotANumber, 0},
        {".", false, NumberText::NotANumber, 0},
        {"abc", false, NumberText::NotANumber, 0},
        {"inf", false, NumberText::NotANumber, 0},
        {"-inf", false, NumberText::NotANumber, 0},
        {"Infinity", false, NumberText::NotANumber, 0},
        {"nan", false, NumberText::NotANumber, 0},
        {"inf5", false, NumberText::NotANumber, 0},
        {"1e39", false, NumberText::OutOfRange, 0},
        {"-1e39", true, NumberText::OutOfRange, 0},
        {"3.5e38", false, NumberText::OutOfRange, 0},
        {"1e999", false, NumberText::OutOfRange, 0},
        {"1e39x", true, NumberText::NotANumber, 0},
        // Decimal text only: the C library reads these as 16, 8, -26, infinity and 0.
        {"0x10", true, NumberText::NotANumber, 0},
        {"0x10", false, NumberText::NotANumber, 0},
        {"0x1p3", false, NumberText::NotANumber, 0},
        {" -0X1A", false, NumberText::NotANumber, 0},
        {"infinity", true, NumberText::NotANumber, 0},
        {"0x", false, NumberText::NotANumber, 0},
        {"1e+", false, NumberText::Number, 1.0f},
        {"1.5e3x", false, NumberText::Number, 1500.0f},
        {"0.5", true, NumberText::Number, 0.5f},
        {"-0", true, NumberText::Number, 0.0f},
    };
    for (const Case& c : cases) {
        // The marker must survive all results but Number: the function may write to its argument
        // only when it succeeds.
        float value = 77.0f;
        EXPECT_EQ(ReadFloatText(c.text, value, c.whole), c.read) << c.text;
        EXPECT_EQ(value, c.read == NumberText::Number ? c.value : 77.0f) << c.text;
    }
}

TEST(NumberText, PrefixesAreWhatTypingOnCanMakeANumber)
{
    // Unfinished text has to pass while it is being typed: "1e-" can still become "1e-5" and "-."
    // can become "-.5".
    for (const char* text : {"", "-", "+", ".", "-.", "1e", "1e-", "-12.", "-12.5", ".5e+3", " 7 "})
        EXPECT_TRUE(IsNumberPrefix(text)) << text;
    // No further character could turn these into a number; "1 2" fails because of the digit after
    // the space.
    for (const char* text : {"e", ".e", "-e5", "inf", "nan", "abc", "1.2.3", "12a", "1e5e", "--1", "1 2", "0x", "0x10"})
        EXPECT_FALSE(IsNumberPrefix(text)) << text;
}

TEST(NumberText, RangeMessagesNameTheLimits)
{
    EXPECT_EQ(RangeMessage({0.0f, 1500.0f}), "Enter a number between 0 and 1500.");
    // The third value takes the lower limit out of the range, which changes "between" to "above".
    EXPECT_EQ(RangeMessage({0.0f, 10000.0f, true}), "Enter a number above 0 and at most 10000.");
    EXPECT_EQ(RangeMessage({-0.5f, 2.5e7f}), "Enter a number between -0.5 and 2.5e+07.");
    // A range without limits names none, and an upper limit of FLT_MAX counts as no limit in the
    // next two messages.
    EXPECT_EQ(RangeMessage({}), "Enter a number.");
    EXPECT_EQ(RangeMessage({0.0f, FLT_MAX, true}), "Enter a number above 0.");
    EXPECT_EQ(RangeMessage({1.0f, FLT_MAX}), "Enter a number of at least 1.");
    EXPECT_EQ(RangeMessage({1.0, 8192.0, false, true}), "Enter an integer between 1 and 8192.");
    // Integer limits are written out in full; six digits would have shown 2.14748e+09.
    EXPECT_EQ(RangeMessage({0.0, 2147483647.0, false, true}), "Enter an integer between 0 and 2147483647.");
    // The bare phrase, for use within another sentence.
    EXPECT_EQ(RangeText({-0.999, 0.999}), "a number between -0.999 and 0.999");
    // Limits are the floats they name: a stored 0.999f lies inside a range up to 0.999.
    EXPECT_TRUE(NumberRange({-0.999, 0.999}).Contains(0.999f));
    // The float nearest to 0.999 lies slightly above the double 0.999, so comparing with the
    // unrounded limits would refuse both ends.
    EXPECT_TRUE(NumberRange({-0.999, 0.999}).Contains(-0.999f));
    EXPECT_FALSE(NumberRange({-0.999, 0.999}).Contains(0.99901f));
    const NumberRange whole{0.0, 2147483647.0, false, true};
    EXPECT_TRUE(whole.Contains(2147483647.0));
    // One above the limit. This needs a double, as a float cannot tell the two numbers apart.
    EXPECT_FALSE(whole.Contains(2147483648.0));
    EXPECT_FALSE(whole.Contains(2.5));
    // NaN compares false with everything, so a test that only looks for values outside the limits
    // would let it through.
    EXPECT_FALSE(whole.Contains(std::numeric_limits<double>::quiet_NaN()));
    const NumberRange open{0.0f, 1.0f, true};
    // The lower limit itself is excluded here, while the upper one still belongs to the range.
    EXPECT_FALSE(open.Contains(0.0f));
    EXPECT_TRUE(open.Contains(1.0f));
    EXPECT_FALSE(open.Contains(1.0001f));
    // Even a range without limits takes nothing that is not a number.
    EXPECT_FALSE(NumberRange{}.Contains(std::numeric_limits<float>::quiet_NaN()));
    // Without a name the message stands alone, with no stray colon in front.
    EXPECT_EQ(NamedMessage("", "Enter a number."), "Enter a number.");
    EXPECT_EQ(NamedMessage("Size [nm]", "Enter a number."), "Size [nm]: Enter a number.");
}

// Labels as the program's dialogs place them: a row label, a short qualifier or unit right before
// the field, column headings over a column of fields.
const char* kLabelTemplate = R"(dialog 301 "Labels" 300 200 caption
control 65535 static "Offset [nm]" 80 8 56 8
control 65535 static "Size [nm]" 140 8 56 8
control 65535 static "&Horizontal:" 7 22 70 8
control 11 edit "" 80 20 54 14
control 12 edit "" 140 20 54 14
control 65535 static "Vertical:" 7 40 70 8
control 21 edit "" 80 38 54 14
control 22 edit "" 140 38 54 14
control 31 button "Full Size" 140 58 54 14
control 65535 static "Tilt [mrad]:" 7 80 60 8
control 65535 static "X" 70 80 8 8
control 13 edit "" 80 78 40 14
control 65535 static "Asymmetry:" 7 100 60 8
control 14 edit "" 80 98 40 14
control 65535 static "[deg]:" 124 100 20 8
control 15 edit "" 150 98 40 14
control 65535 static "Angular range:" 7 120 60 8
control 16 edit "" 80 118 40 14
control 65535 static "to" 124 120 10 8
control 17 edit "" 140 118 54 14
control 18 edit "" 80 140 40 14
control 65535 static "Edge:" 124 142 20 8
control 19 edit "" 150 140 40 14
control 41 check "Crop Patterns:" 7 162 60 10
control 65535 static "X" 70 163 8 8
control 42 edit "" 80 160 40 14
control 43 check "Reversed" 7 182 60 10
control 44 edit "" 80 180 40 14
end
)";

TEST_F(ExchangeTest, FieldsAreNamedByTheirLabels)
{
    AddTemplates(kLabelTemplate);
    CDialog dlg(301);
    ASSERT_TRUE(dlg.Create(301));
    struct Case {
        int id;
        const char* label;
    };
    // Field 11 joins its column heading with its row label, dropping the ampersand and the colon.
    // Field 13 puts the short "X" beside it in parentheses, and 15 takes "Asymmetry" from further
    // left and adds its unit. Field 18 has nothing to its left and stays unnamed, although "Edge:"
    // follows it; that label belongs to 19.
    for (Case c : {Case{11, "Offset [nm] (Horizontal)"}, {12, "Size [nm] (Horizontal)"}, {21, "Offset [nm] (Vertical)"},
                   {22, "Size [nm] (Vertical)"}, {13, "Tilt [mrad] (X)"}, {14, "Asymmetry"}, {15, "Asymmetry [deg]"},
                   {16, "Angular range"}, {17, "Angular range (to)"}, {18, ""}, {19, "Edge"},
                   // A check box ending in a colon labels the fields it switches; another one labels nothing.
                   {42, "Crop Patterns (X)"}, {44, ""}})
        EXPECT_EQ(FieldLabel(dlg.GetDlgItem(c.id)), c.label) << c.id;
    // No control gives an empty name, so a caller may pass on a failed lookup.
    EXPECT_EQ(FieldLabel(nullptr), "");

    // The layer's own refusals are headed by the field's name; the field gets the focus.
    struct FloatDlg : CDialog {
        FloatDlg() : CDialog(301) {}
        float value = 0;
        void DoDataExchange(CDataExchange* pDX) override
        {
            // The two refusals come from different lines: text that is no number stops here, and a
            // number beyond the limits stops at the check below.
            DDX_Text(pDX, 17, value);
            DDV_MinMaxFloat(pDX, value, 0.0f, 1500.0f);
        }
    } named;
    ASSERT_TRUE(named.Create(301));
    // A valid number above 1500, so it passes the reading and fails the range check.
    named.GetDlgItem(17)->SetWindowText("2000");
    ui->ExpectMessageBox("Angular range (to): Enter a number between 0 and 1500.", IDOK);
    EXPECT_FALSE(named.UpdateData(TRUE));
    EXPECT_EQ(CWnd::GetFocus(), named.GetDlgItem(17));
    // Refused while being read, before the range is looked at, so the message names no limits.
    named.GetDlgItem(17)->SetWindowText("inf");
    ui->ExpectMessageBox("Angular range (to): Enter a number.", IDOK);
    EXPECT_FALSE(named.UpdateData(TRUE));

    // The check of a typed field: one number in the range and nothing else; an empty text needs a
    // number too. Whole numbers for an integer range, written as such.
    struct Check {
        // Each text is checked twice, against a range of numbers and against the same range for
        // integers.
        const char* text;
        bool ok;
        bool okAsInteger;
    };
    for (Check c : {Check{"0", true, true}, {"", false, false}, {"  ", false, false}, {"1500", true, true},
                    {" 12.5 ", true, false}, {"12", true, true}, {" +12 ", true, true}, {"1e3", true, false},
                    {"12.0", true, false}, {"-1", false, false}, {"1501", false, false}, {"12 nm", false, false},
                    {"inf", false, false}, {"nan", false, false}, {"1e39", false, false}, {"abc", false, false},
                    {"-", false, false}}) {
        dlg.GetDlgItem(14)->SetWindowText(c.text);
        // Returns the refusal and shows no box, which is why none is expected in this loop. It
        // converts to true when the text was refused.
        const FieldRefusal refusal = CheckNumberField(&dlg, 14, {0.0f, 1500.0f});
        EXPECT_EQ(bool(refusal), !c.ok) << c.text;
        if (refusal) {
            EXPECT_EQ(refusal.id, 14);
            // The message comes without the name of the field; the id beside it tells which one is
            // meant.
            EXPECT_EQ(refusal.message, "Enter a number between 0 and 1500.");
        }
        // The integer range goes by how the text is written: "12.0" and "1e3" have whole values
        // but are refused, while " +12 " passes.
        const FieldRefusal whole = CheckNumberField(&dlg, 14, {0.0, 1500.0, false, true});
        EXPECT_EQ(bool(whole), !c.okAsInteger) << c.text;
        if (whole) {
            EXPECT_EQ(whole.message, "Enter an integer between 0 and 1500.");
        }
    }
    ui->ExpectMessageBox("Asymmetry [deg]: Enter a number.", IDOK);
    // Shows the box itself, puts the label of the field in front of the message and moves the
    // focus there.
    RefuseControl(&dlg, 15, "Enter a number.");
    EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(15));
    dlg.DestroyWindow();
    named.DestroyWindow();
}

TEST_F(ExchangeTest, RangeChecksShowTheirMessageOnlyWhenSaving)
{
    struct Case {
        int value;
        bool ok;
    };
    CValueDlg<int> dlg;
    ASSERT_TRUE(dlg.Create(300));
    // Both limits belong to the range: -3 and 12 pass, while their neighbours -4 and 13 do not.
    for (Case c : {Case{-3, true}, Case{12, true}, Case{-4, false}, Case{13, false}}) {
        // Built by hand to call the check without UpdateData, so the exception of a refusal
        // arrives here and has to be caught.
        CDataExchange save(&dlg, TRUE);
        if (!c.ok)
            ui->ExpectMessageBox("Enter an integer between -3 and 12.", IDOK);
        bool accepted = true;
        try {
            DDV_MinMaxInt(&save, c.value, -3, 12);
        } catch (const CUserException&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.ok) << c.value;
        // The same value in the other direction, with no box registered: one that appeared would
        // fail the test. A dialog can thus show a member that is out of range.
        CDataExchange load(&dlg, FALSE);
        DDV_MinMaxInt(&load, c.value, -3, 12);  // loading never complains
    }
}

TEST_F(ExchangeTest, AMissingControlFailsTheExchangeWithoutAMessage)
{
    class CBadDlg : public CDialog {
    public:
        CBadDlg() : CDialog(300) {}
        std::string text;
        // Template 300 has no control 77, so the lookup fails before any text is read.
        void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 77, text); }
    } dlg;
    ASSERT_TRUE(dlg.Create(300));
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    // The failure shows in the return value alone, as there is no field the user could correct.
    EXPECT_TRUE(ui->MessageBoxes().empty());
}

}  // namespace
