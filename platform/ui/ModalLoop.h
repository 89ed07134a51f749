// What the session's modal loop runs for: a window and the request that ends its run. The dialog
// implements it; the session needs no more of the dialog than this.
#pragma once

#include "platform/ui/UiTypes.h"

class ModalRun {
public:
    virtual HWND ModalWindow() const = 0;     // the loop also ends when this window is gone
    virtual bool ModalEndRequested() const = 0;
    virtual void AbortModal() = 0;            // the loop cannot go on; the run ends as aborted

protected:
    ~ModalRun() = default;
};
