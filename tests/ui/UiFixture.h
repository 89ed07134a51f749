// A headless session per test; every test ends with no unexpected prompt, stall or unused answer.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <memory>

class UiTest : public ::testing::Test {
protected:
    static constexpr int kStallMs = 60000;

    void SetUp() override
    {
        auto backend = MakeBackend();
        ui = backend.get();
        // A stall is a hang only when nothing has moved for a long time: a sanitised build on a loaded
        // machine can take seconds between two posts of a worker.
        ui->SetStallTimeout(kStallMs);
        session = std::make_unique<UiSession>(std::move(backend));
    }

    // The session's backend; a test may watch the windows with one of its own.
    virtual std::unique_ptr<HeadlessBackend> MakeBackend() { return std::make_unique<HeadlessBackend>(); }

    void TearDown() override
    {
        if (ui->Failures().size() != expectedFailures)
            for (const std::string& f : ui->Failures())
                ADD_FAILURE() << f;
        EXPECT_EQ(ui->UnusedExpectations(), 0u);
        session.reset();
    }

    void AddTemplates(const char* text)
    {
        std::string error;
        ASSERT_TRUE(session->AddDialogTemplates(text, &error)) << error;
    }

    static HWND Item(const CWnd& parent, int id)
    {
        CWnd* item = parent.GetDlgItem(id);
        return item ? item->m_hWnd : nullptr;
    }
    static WndData& State(const CWnd& parent, int id) { return parent.GetDlgItem(id)->Data(); }

    size_t expectedFailures = 0;  // failures a test provokes on purpose
    HeadlessBackend* ui = nullptr;
    std::unique_ptr<UiSession> session;
};
