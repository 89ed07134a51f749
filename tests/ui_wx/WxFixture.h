// A desktop session per test on a private X server; skips when no X server can be started.
#pragma once

#include "DemoDialog.h"
#include "XServer.h"

#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

class WxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!XServer::Start(why))
            GTEST_SKIP() << "no X server for the desktop backend: " << why;
        if (!WxBackend::Initialised()) {
            // The toolkit reads the user's locale at start-up; a decimal-comma one shows whether numbers stay C.
            if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
                setenv("LC_ALL", "de_DE.UTF-8", 1);
            std::setlocale(LC_ALL, "C");
        }
        if (!WxBackend::Initialise(&why))
            GTEST_SKIP() << "the desktop toolkit cannot start: " << why;
        auto backend = std::make_unique<WxBackend>();
        wx = backend.get();
        session = std::make_unique<UiSession>(std::move(backend));
        std::string error;
        ASSERT_TRUE(session->AddDialogTemplates(kDemoTemplate, &error)) << error;
    }

    void TearDown() override { session.reset(); }

    // Opens the demo dialog modeless and waits (bounded) until the toolkit shows it and its gradient is on screen.
    void OpenDemo(DemoDialog& dialog)
    {
        ASSERT_TRUE(dialog.Create(IDD_DEMO));
        dialog.ShowWindow(SW_SHOW);
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dialog.m_hWnd) && dialog.gradient.Data().presentCount > 0; }, 10000))
            << "the dialog did not appear";
        Settle(300);
    }

    // Lets the toolkit map and paint for a while.
    void Settle(int ms) { wx->RunUntil([] { return false; }, ms); }

    HWND Item(const CWnd& parent, int id) const
    {
        CWnd* item = parent.GetDlgItem(id);
        return item ? item->m_hWnd : nullptr;
    }

    WxBackend* wx = nullptr;
    std::unique_ptr<UiSession> session;
};
