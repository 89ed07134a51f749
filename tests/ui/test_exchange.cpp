// Data exchange in both directions and its refusals, on a modeless dialog.
#include "UiFixture.h"

namespace {

const char* kTemplate = R"(dialog 300 "Exchange" 120 60 caption
control 1 edit "" 4 4 50 12
end
)";

template <class T>
class CValueDlg : public CDialog {
public:
    CValueDlg() : CDialog(300) {}
    T value{};
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 1, value); }
};

class ExchangeTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        AddTemplates(kTemplate);
    }
    // Saves `text` into the member; expects the refusal message when `message` is given.
    template <class T>
    bool Save(CValueDlg<T>& dlg, const std::string& text, const char* message)
    {
        if (message)
            ui->ExpectMessageBox(message, IDOK);
        dlg.GetDlgItem(1)->SetWindowText(text);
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
    const Case cases[] = {
        {"42", true, 42}, {"  -7 ", true, -7}, {"+3", true, 3}, {"2147483647", true, 2147483647},
        {"42abc", false, 0}, {"", false, 0}, {"abc", false, 0}, {"2147483648", false, 0}, {"1.5", false, 0},
    };
    CValueDlg<int> dlg;
    ASSERT_TRUE(dlg.Create(300));
    for (const Case& c : cases) {
        dlg.value = -999;
        EXPECT_EQ(Save(dlg, c.text, c.ok ? nullptr : "Enter an integer."), BOOL(c.ok)) << c.text;
        EXPECT_EQ(dlg.value, c.ok ? c.value : -999) << c.text;
    }
}

TEST_F(ExchangeTest, UnsignedTextRefusesSigns)
{
    CValueDlg<unsigned> dlg;
    ASSERT_TRUE(dlg.Create(300));
    EXPECT_TRUE(Save(dlg, "4294967295", nullptr));
    EXPECT_EQ(dlg.value, 4294967295u);
    EXPECT_FALSE(Save(dlg, "-1", "Enter a positive integer."));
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
    for (Load c : {Load{0.123456789f, "0.123457"}, Load{300.0f, "300"}, Load{1e-7f, "1e-07"}, Load{-2.5f, "-2.5"}}) {
        dlg.value = c.value;
        ASSERT_TRUE(dlg.UpdateData(FALSE));
        EXPECT_EQ(dlg.GetDlgItem(1)->GetWindowText(), c.shown);
    }
    EXPECT_TRUE(Save(dlg, "1e-3", nullptr));
    EXPECT_FLOAT_EQ(dlg.value, 0.001f);
    EXPECT_TRUE(Save(dlg, " .5 ", nullptr));
    EXPECT_FLOAT_EQ(dlg.value, 0.5f);
    for (const char* bad : {"abc", "", "0,5", ".5x"})
        EXPECT_FALSE(Save(dlg, bad, "Enter a number.")) << bad;
}

TEST_F(ExchangeTest, RangeChecksShowTheirMessageOnlyWhenSaving)
{
    struct Case {
        int value;
        bool ok;
    };
    CValueDlg<int> dlg;
    ASSERT_TRUE(dlg.Create(300));
    for (Case c : {Case{-3, true}, Case{12, true}, Case{-4, false}, Case{13, false}}) {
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
        void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 77, text); }
    } dlg;
    ASSERT_TRUE(dlg.Create(300));
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_TRUE(ui->MessageBoxes().empty());
}

}  // namespace
