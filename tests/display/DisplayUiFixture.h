// The window layer's headless test session with the display templates and a plain host dialog (790).
#pragma once

#include "tests/ui/UiFixture.h"

class DisplayUiTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        std::string error;
        ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/display.dlg", &error)) << error;
        AddTemplates("dialog 790 \"Viewer\" 200 120 caption visible\nend\n");
    }
};
