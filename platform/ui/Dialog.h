// CDialog: a window built from a dialog template, shown modally (DoModal runs a nested message loop
// until the first end request) or modeless (Create). Enter and Escape reach OnOK and OnCancel
// through PreTranslateMessage, as the window system's dialog keyboard does.
#pragma once

#include "platform/ui/ModalLoop.h"
#include "platform/ui/Wnd.h"

class CDataExchange;

class CDialog : public CWnd, private ModalRun {
public:
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
    ~CDialog() override;

    // IDOK, IDCANCEL or the value handed to EndDialog; IDABORT when the message loop could not go on;
    // -1 when the template is missing or the dialog is already open.
    virtual intptr_t DoModal();
    // Modeless: builds the window (shown when the template says visible) and returns at once.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // The first request of a modal run decides its result; later ones are ignored.
    void EndDialog(int result);
    bool EndRequested() const { return m_endRequested; }
    bool IsModal() const { return m_bModal; }

    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void MapDialogRect(CRect* rect) const;
    void GotoDlgCtrl(CWnd* control);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX) {}

    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    bool CreateFromTemplate(CWnd* parent);
    // A top-level dialog taller than the work area gets a shorter layout, and its window is moved
    // into the work area.
    void FitToWorkArea();

    // The modal loop's view of a modal run.
    HWND ModalWindow() const override { return m_hWnd; }
    bool ModalEndRequested() const override { return m_endRequested; }
    void AbortModal() override { EndDialog(IDABORT); }

    bool m_bModal = false;
    bool m_endRequested = false;
    int m_nModalResult = -1;
};
