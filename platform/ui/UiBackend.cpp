/*
 * Gives the default frame insets: a captioned top-level window gets 3 pixels per side and 26 on
 * top.
 */
#include "platform/ui/UiBackend.h"

CRect UiBackend::GetFrameInsets(DWORD style, bool child)
{
    if (child)
        return (style & WS_BORDER) ? CRect(1, 1, 1, 1) : CRect();
    int frame = (style & (WS_CAPTION | WS_BORDER | DS_MODALFRAME)) ? 3 : 0;
    // WS_CAPTION combines two bits, one of them WS_BORDER, so a border alone must not pass for a
    // caption.
    int caption = (style & WS_CAPTION) == WS_CAPTION ? 23 : 0;
    return CRect(frame, frame + caption, frame, frame);
}
