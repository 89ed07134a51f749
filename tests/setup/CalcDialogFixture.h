// The calculation dialog on the headless backend: its template loaded, clicks, and actions that wait
// in the modal loop for the control thread to get somewhere.
#pragma once

#include "../ui/UiFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

class CalcDialogTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        std::string error;
        ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/setup.dlg", &error)) << error;
    }
    bool Click(const CWnd& dlg, int id) { return UserInput::Click(Item(dlg, id)); }
    // Runs action in the first idle turn of the modal loop in which pred holds; the loop goes on
    // serving the control thread's messages meanwhile.
    void ThenWhen(std::function<bool()> pred, std::function<void()> action)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        ui->Then([this, pred, action, deadline] { Poll(pred, action, deadline); });
    }

private:
    void Poll(std::function<bool()> pred, std::function<void()> action, std::chrono::steady_clock::time_point deadline)
    {
        if (pred()) {
            action();
            return;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run did not get there";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ui->Then([this, pred, action, deadline] { Poll(pred, action, deadline); });
    }
};
