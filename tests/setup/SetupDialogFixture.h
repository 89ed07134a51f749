// A headless session with the shared and the set-up dialog templates, a scratch folder and a log in it.
#pragma once

#include "../support/TestFiles.h"
#include "../ui/UiFixture.h"
#include "params/LogFile.h"

#include <memory>
#include <string>

class SetupDialogTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        std::string error;
        ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/params.dlg", &error)) << error;
        ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/setup.dlg", &error)) << error;
        dir = std::make_unique<testsupport::ScratchDir>();
        log.SetPath(dir->file("Log.txt"));
    }

    void TearDown() override
    {
        UiTest::TearDown();
        dir.reset();
    }

    std::string LogText() const { return testsupport::ReadBytes(dir->file("Log.txt")); }
    bool Logged(const std::string& part) const { return LogText().find(part) != std::string::npos; }

    // Replaces the text of an edit as the user types it.
    void Type(const CWnd& dlg, int id, const std::string& text) { EXPECT_TRUE(UserInput::Type(Item(dlg, id), text)) << id; }
    void Click(const CWnd& dlg, int id) { EXPECT_TRUE(UserInput::Click(Item(dlg, id))) << id; }
    std::string Text(const CWnd& dlg, int id) { return State(dlg, id).text; }

    std::unique_ptr<testsupport::ScratchDir> dir;
    CLogFile log;
};
