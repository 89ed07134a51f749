// A headless session with the shared dialog templates loaded.
#pragma once

#include "../ui/UiFixture.h"

class DialogTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        std::string error;
        ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/params.dlg", &error)) << error;
    }
};
