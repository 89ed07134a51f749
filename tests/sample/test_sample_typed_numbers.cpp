// The sample pages' number fields take nothing that is not a finite number.
#include "SampleDialogFixture.h"

#include <cmath>

namespace sampledialog {

TEST_F(SampleDialogTest, AbsorptionFactorStoresNothingNonFinite)
{
    Open(0);
    ASSERT_TRUE(CreatePage().IsWindowVisible());
    // The factor is typed while the fixed absorption is checked.
    if (!CreatePage().IsDlgButtonChecked(CreationPage::IDC_FIX_ABSORPTION))
        Click(CreatePage(), CreationPage::IDC_FIX_ABSORPTION);
    ASSERT_TRUE(CreatePage().GetDlgItem(CreationPage::IDC_ABSORPTION_FACTOR)->IsWindowEnabled());
    for (const char* text : {"inf", "nan", "-inf", "1e39", "inf5", ""}) {
        SCOPED_TRACE(text);
        MS().m_fAbsorption = 0.1f;
        Type(CreatePage(), CreationPage::IDC_ABSORPTION_FACTOR, text);
        EXPECT_TRUE(CreatePage().UpdateData(TRUE));
        // Unreadable: 0, as an empty field.
        EXPECT_EQ(MS().m_fAbsorption, 0.0f);
    }
    Type(CreatePage(), CreationPage::IDC_ABSORPTION_FACTOR, "0.085");
    EXPECT_TRUE(CreatePage().UpdateData(TRUE));
    EXPECT_EQ(MS().m_fAbsorption, 0.085f);
    EXPECT_TRUE(ui->MessageBoxes().empty());
}

}  // namespace sampledialog
