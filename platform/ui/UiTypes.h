// Window-system types, messages, notification codes and styles the dialogs of the program use,
// with the values the program's message handlers expect.
#pragma once

#include "platform/gfx/Color.h"
#include "platform/gfx/GdiTypes.h"
#include "platform/gfx/Geometry.h"

#include <cstdint>
#include <string>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;
using HWND = struct HWND__*;  // opaque id, never dereferenced; ids are never reused
using HDROP = struct HDROP__*;
using HCURSOR = struct HCURSOR__*;

constexpr WPARAM MAKEWPARAM(unsigned lo, unsigned hi) { return WPARAM((lo & 0xFFFFu) | ((hi & 0xFFFFu) << 16)); }
constexpr unsigned LOWORD(uintptr_t v) { return unsigned(v & 0xFFFFu); }
constexpr unsigned HIWORD(uintptr_t v) { return unsigned((v >> 16) & 0xFFFFu); }

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    CPoint pt;
};

struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

// A window's new place (outer rectangle, screen coordinates for top-level windows).
struct WINDOWPOS {
    HWND hwnd = nullptr;
    HWND hwndInsertAfter = nullptr;
    int x = 0, y = 0, cx = 0, cy = 0;
    UINT flags = 0;
};

struct NMUPDOWN {
    NMHDR hdr;
    int iPos = 0;
    int iDelta = 0;
};

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
};

class CDC;
using HDC = CDC*;  // device contexts are handed out as objects; CDC::FromHandle gives the object back

struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = 0;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    CRect rcItem;
    HDC hDC = nullptr;  // selected onto the item's back buffer while the message is handled
};

// Messages.
enum : UINT {
    WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
    WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A, WM_SETTEXT = 0x000C, WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010, WM_SHOWWINDOW = 0x0018, WM_WINDOWPOSCHANGED = 0x0047, WM_SETCURSOR = 0x0020, WM_DRAWITEM = 0x002B, WM_NOTIFY = 0x004E,
    WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115,
    WM_INITMENUPOPUP = 0x0117, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_MOUSEWHEEL = 0x020A,
    WM_DROPFILES = 0x0233, WM_USER = 0x0400, WM_APP = 0x8000,
};

// Notification codes (WM_COMMAND high word, WM_NOTIFY code).
enum : UINT {
    BN_CLICKED = 0, EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300,
    CBN_SELCHANGE = 1, CBN_KILLFOCUS = 4, LBN_SELCHANGE = 1, LBN_KILLFOCUS = 5,
    NM_CLICK = UINT(-2), NM_DBLCLK = UINT(-3), LVN_ITEMCHANGED = UINT(-101),
    TCN_SELCHANGE = UINT(-551), TCN_SELCHANGING = UINT(-552), UDN_DELTAPOS = UINT(-722),
};

// Scroll and trackbar codes.
enum : UINT {
    SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6,
    SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8,
    TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4, TB_THUMBTRACK = 5,
    TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8,
};

// Tool-tip messages.
enum : UINT { TTM_ACTIVATE = WM_USER + 1, TTM_RELAYEVENT = WM_USER + 7 };

// Virtual keys and mouse modifier flags.
enum : UINT {
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
    VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_DELETE = 0x2E, VK_F1 = 0x70,
    MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10,
};

// Message-box flags and dialog results.
enum : UINT {
    MB_OK = 0x00, MB_OKCANCEL = 0x01, MB_YESNOCANCEL = 0x03, MB_YESNO = 0x04, MB_TYPEMASK = 0x0F,
    MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
    MB_ICONEXCLAMATION = 0x30, MB_ICONINFORMATION = 0x40, MB_ICONMASK = 0xF0,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDYES = 6, IDNO = 7 };

enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5 };

// Window and control styles (the bits the framework reads).
enum : DWORD {
    WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u, WS_VISIBLE = 0x10000000u, WS_DISABLED = 0x08000000u,
    WS_CAPTION = 0x00C00000u, WS_BORDER = 0x00800000u, WS_VSCROLL = 0x00200000u, WS_HSCROLL = 0x00100000u,
    WS_SYSMENU = 0x00080000u, WS_GROUP = 0x00020000u, WS_TABSTOP = 0x00010000u,
    DS_MODALFRAME = 0x80u, DS_CONTROL = 0x400u,
    ES_RIGHT = 0x2u, ES_MULTILINE = 0x4u, ES_AUTOVSCROLL = 0x40u, ES_AUTOHSCROLL = 0x80u,
    ES_READONLY = 0x800u, ES_NUMBER = 0x2000u,
    BS_DEFPUSHBUTTON = 0x1u, BS_OWNERDRAW = 0xBu,
    LBS_MULTIPLESEL = 0x8u, LBS_EXTENDEDSEL = 0x800u,
    SBS_VERT = 0x1u, TBS_VERT = 0x2u, PBS_VERTICAL = 0x4u,
};

// Owner-draw item states and control types.
enum : UINT { ODT_BUTTON = 4, ODA_DRAWENTIRE = 1, ODS_SELECTED = 1, ODS_DISABLED = 4, ODS_FOCUS = 0x10 };
