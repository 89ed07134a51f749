// Typed characters and the digits-only edit style, as the layer filters them for both backends (the
// desktop's typed keys are checked the same way in setup_wx).
#include "UiFixture.h"

#include <string>
#include <vector>

namespace {

const char* kTemplate = R"(dialog 310 "Keys" 120 60 caption
control 1001 edit "" 4 4 50 12 number
control 1002 edit "" 4 20 50 12
end
)";

class CKeysDlg : public CDialog {
public:
    CKeysDlg() : CDialog(310) { ON_EN_CHANGE(1001, &CKeysDlg::OnChangeNumber); }
    std::vector<std::string> texts;  // the number edit's text at each change it reports

private:
    void OnChangeNumber() { texts.push_back(GetDlgItemText(1001)); }
};

class TypedKeysTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        AddTemplates(kTemplate);
        ASSERT_TRUE(dlg.Create(310));
        dlg.ShowWindow(SW_SHOW);
    }
    CKeysDlg dlg;
};

TEST_F(TypedKeysTest, ADigitsOnlyEditTakesTypedDigitsAndControlKeysOnly)
{
    const HWND number = Item(dlg, 1001), plain = Item(dlg, 1002);
    struct Case {
        unsigned ch;
        bool number, plain;
    };
    const Case cases[] = {
        {'0', true, true}, {'5', true, true}, {'9', true, true},   {'a', false, true}, {'Z', false, true},
        {'-', false, true}, {'+', false, true}, {'.', false, true}, {',', false, true}, {'e', false, true},
        {' ', false, true}, {'x', false, true}, {0xE9, false, true}, {0x08, true, true}, {0x09, true, true},
        {0x7F, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserInput::TakesChar(number, c.ch), c.number) << c.ch;
        EXPECT_EQ(UserInput::TakesChar(plain, c.ch), c.plain) << c.ch;
    }
}

TEST_F(TypedKeysTest, LettersAndSignsTypedIntoADigitsOnlyEditNeverAppear)
{
    struct Case {
        const char* keys;
        const char* shown;
    };
    const Case cases[] = {{"abc", ""}, {"-12.5", "125"}, {"+7e1", "71"}, {"1 2", "12"}, {"0x10", "010"}, {"42", "42"}};
    for (const Case& c : cases) {
        dlg.texts.clear();
        // Typing replaces the whole text; a refused key changes nothing, so it reports no change.
        EXPECT_EQ(UserInput::Type(Item(dlg, 1001), c.keys), std::string(c.keys) == c.shown) << c.keys;
        EXPECT_EQ(dlg.GetDlgItemText(1001), c.shown) << c.keys;
        for (const std::string& t : dlg.texts)
            EXPECT_EQ(t.find_first_not_of("0123456789"), std::string::npos) << c.keys << ": " << t;
    }
    // The plain edit takes everything.
    EXPECT_TRUE(UserInput::Type(Item(dlg, 1002), "-12.5e3x"));
    EXPECT_EQ(dlg.GetDlgItemText(1002), "-12.5e3x");
}

// Only typing is filtered, as in the native control: text the program sets (and text pasted) is taken as
// it is, and the dialog's reader decides what it means.
TEST_F(TypedKeysTest, TextSetByTheProgramIsTakenAsItIs)
{
    dlg.SetDlgItemText(1001, "-5x");
    EXPECT_EQ(dlg.GetDlgItemText(1001), "-5x");
    static_cast<CEdit*>(dlg.GetDlgItem(1001))->SetSel(0, -1);
    static_cast<CEdit*>(dlg.GetDlgItem(1001))->ReplaceSel("1e3");
    EXPECT_EQ(dlg.GetDlgItemText(1001), "1e3");
}

}  // namespace
