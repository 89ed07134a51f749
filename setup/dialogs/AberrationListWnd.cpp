/*
 * Shows aberration coefficients in a popup list with one row per x/y pair, next to names and
 * symbols held in separate lists. SetValues copies the pairs, and MeasureColumns turns fonts,
 * titles and texts into the column widths and row height that AutoSize, DrawList and OnLButtonDown
 * build their geometry on. These three repeat the same offsets, so a change to one must be made in
 * the others. SetValues neither resizes nor repaints, so AutoSize has to follow when the row count
 * changes. A click goes to the owning dialog as a new row index.
 */
#include "setup/dialogs/AberrationListWnd.h"

#include "platform/Format.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The order is both the left-to-right order on screen and the order of m_Titles from index 2,
// which MeasureColumns relies on with m_Titles[2 + k].
constexpr unsigned kValueColumns[] = {CAberrationListWnd::kModulus, CAberrationListWnd::kAzimuth,
                                      CAberrationListWnd::kX, CAberrationListWnd::kY};

}  // namespace

CAberrationListWnd::CAberrationListWnd()
{
    m_Titles.clear();
    for (const char* t : {"Aberration", "Symbol", "Modulus [nm]", "Azimuth", "X-value [nm]", "Y-value [nm]"})
        m_Titles.emplace_back(t);
}

CAberrationListWnd::~CAberrationListWnd()
{
    FreeValues();
}

// Leaves m_nRows alone; the null pointer makes FormatRow return empty texts and a repeated call
// harmless.
void CAberrationListWnd::FreeValues()
{
    delete[] m_pValues;
    m_pValues = nullptr;
}

// Copies the pairs into an own buffer, so the caller's array need not outlive the call. The old
// buffer goes first, so pairs must not point into it.
void CAberrationListWnd::SetValues(const float (*pairs)[2], int count)
{
    FreeValues();
    // The count stays zero until the copy is complete: null input, a count of zero or less, or a
    // failed allocation all leave an empty list.
    m_nRows = 0;
    if (!pairs || count <= 0)
        return;
    m_pValues = new (std::nothrow) float[size_t(count) * 2];
    if (!m_pValues)
        return;
    for (int i = 0; i < count; ++i) {
        m_pValues[2 * i] = pairs[i][0];
        m_pValues[2 * i + 1] = pairs[i][1];
    }
    m_nRows = count;
}

bool CAberrationListWnd::IsRound(int row) const
{
    // The sign is tested before the cast, since -1 would turn into a huge unsigned index.
    return row >= 0 && std::find(m_RoundIndices.begin(), m_RoundIndices.end(), unsigned(row)) != m_RoundIndices.end();
}

BOOL CAberrationListWnd::CreateFonts()
{
    // Dropping the old fonts first lets this run again after a change of face or size.
    m_Font.DeleteObject();
    m_BoldFont.DeleteObject();
    const BOOL normal = m_Font.CreateFont(m_nFontSize, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                                          m_strFontFace.c_str());
    const BOOL bold = m_BoldFont.CreateFont(m_nFontSize, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                                            m_strFontFace.c_str());
    return normal && bold;
}

BOOL CAberrationListWnd::CreateWnd(unsigned columns, const CRect* rect, CWnd* parent)
{
    if (!rect)
        return FALSE;
    if (!m_Font.IsCreated() || !m_BoldFont.IsCreated())
        CreateFonts();
    m_nColumns = columns;
    m_pOwner = parent;
    if (!Create("KestranAberrationList", "Aberration List", WS_POPUP | WS_CAPTION, *rect, parent, 0))
        return FALSE;
    // The size in rect is provisional: AutoSize fits the window to its contents and keeps the top
    // left corner.
    AutoSize();
    return TRUE;
}

// The row height comes from the bold titles of the shown columns alone, so with no column shown it
// is 0.
void CAberrationListWnd::MeasureColumns(CDC* dc)
{
    if (!dc)
        return;
    CFont* old = dc->SelectObject(&m_BoldFont);
    int nameW = 0, symbolW = 0, valueW = 0, height = 0;
    auto measure = [&](const std::string& text) {
        const CSize s = dc->GetTextExtent(text);
        height = std::max(height, int(s.cy));
        return int(s.cx);
    };
    if (m_nColumns & kName)
        nameW = measure(m_Titles[0]);
    if (m_nColumns & kSymbol)
        symbolW = measure(m_Titles[1]);
    for (size_t k = 0; k < 4; ++k)
        if (m_nColumns & kValueColumns[k])
            valueW = std::max(valueW, measure(m_Titles[2 + k]));

    dc->SelectObject(&m_Font);
    // A stored width is a lower bound until the owner says the list changed.
    auto widest = [&](const std::vector<std::string>& texts, int changed, unsigned column, int title, int stored) {
        // With a title 60 wide and a stored width of 80, an unchanged list stays at 80; once
        // flagged as changed, with texts up to 50 wide, it shrinks to 60.
        if (changed && m_nRows > 0 && (m_nColumns & column)) {
            int w = title;
            for (const std::string& t : texts)
                w = std::max(w, int(dc->GetTextExtent(t).cx));
            return w;
        }
        return std::max(title, stored);
    };
    nameW = widest(m_Names, m_bNamesChanged, kName, nameW, m_nNameWidth);
    symbolW = widest(m_Symbols, m_bSymbolsChanged, kSymbol, symbolW, m_nSymbolWidth);
    // All value columns share one width, taken from the widest shown title and the sample "+123.";
    // the actual values are not measured.
    valueW = std::max(valueW, int(dc->GetTextExtent(Format("%#-+.3G", 123.45678)).cx));

    m_nNameWidth = nameW;
    m_nSymbolWidth = symbolW;
    m_nValueWidth = valueW;
    m_nRowHeight = height;
    m_bNamesChanged = 0;
    m_bSymbolsChanged = 0;
    dc->SelectObject(old);
}

int CAberrationListWnd::AutoSize()
{
    if (!m_hWnd)
        return 0;
    CDC* dc = GetDC();
    MeasureColumns(dc);
    ReleaseDC(dc);
    const int h = m_nRowHeight;
    // With a name width of 100, a symbol width of 40 and two value columns of 60, W is 115 + 50 +
    // 70 + 70 = 305, and the client becomes 310 wide.
    int W = (m_nColumns & kName) ? m_nNameWidth + 15 : 5;
    if (m_nColumns & kSymbol)
        W += m_nSymbolWidth + 10;
    for (unsigned c : kValueColumns)
        if (m_nColumns & c)
            W += m_nValueWidth + 10;
    // At least one row is reserved, for the text shown when the list is empty. With h = 16 and 5
    // rows this gives 16 + 90 + 12 = 118.
    const int H = h + std::max(m_nRows, 1) * (h + 2) + 12;
    CRect client, outer;
    GetClientRect(&client);
    GetWindowRect(&outer);
    // Outer minus client size is the frame, added back because MoveWindow takes outer sizes. If
    // the size already fits, nothing is repainted here.
    if (client.Width() != W + 5 || client.Height() != H) {
        MoveWindow(outer.left, outer.top, outer.Width() - client.Width() + W + 5, outer.Height() - client.Height() + H,
                   FALSE);
        Invalidate();
        UpdateWindow();
    }
    return 1;
}

CAberrationListWnd::RowTexts CAberrationListWnd::FormatRow(int row) const
{
    RowTexts t;
    if (!m_pValues || row < 0 || row >= m_nRows)
        return t;
    const double x = m_pValues[2 * row], y = m_pValues[2 * row + 1];
    const bool round = IsRound(row);
    // The pair (3, 4) gives modulus "5.00" and azimuth "+53.13" degrees. A round row has no
    // direction: its modulus is the signed x, and azimuth and y stay empty, which DrawList skips.
    t.modulus = round ? Format("%#-+.3G", x) : Format("%#-.3G", std::sqrt(x * x + y * y));
    // The degree sign as UTF-8.
    if (!round)
        t.azimuth = Format("%#-+.2f", std::atan2(y, x) * 57.29578) + "\xC2\xB0";
    t.x = Format("%#-+.3G", x);
    if (!round)
        t.y = Format("%#-+.3G", y);
    return t;
}

int CAberrationListWnd::DrawList(CDC* dc)
{
    if (!dc || !m_hWnd)
        return 0;
    CRect client;
    GetClientRect(&client);
    const int h = m_nRowHeight, w = client.Width();
    CPen pen(PS_SOLID, 1, m_crText);
    CPen* oldPen = dc->SelectObject(&pen);
    const COLORREF oldBk = dc->SetBkColor(m_crBackground);
    const COLORREF oldText = dc->SetTextColor(m_crText);
    dc->FillSolidRect(client, m_crBackground);

    // Column offsets, shared by the header and the rows.
    std::vector<std::pair<unsigned, int>> columns;
    int offset = (m_nColumns & kName) ? m_nNameWidth + 15 : 5;
    if (m_nColumns & kSymbol) {
        columns.emplace_back(kSymbol, offset + 5);
        offset += m_nSymbolWidth + 10;
    }
    for (unsigned c : kValueColumns)
        if (m_nColumns & c) {
            columns.emplace_back(c, offset + 5);
            offset += m_nValueWidth + 10;
        }

    CFont* oldFont = dc->SelectObject(&m_BoldFont);
    dc->SetBkColor(m_crBackground);
    if (m_nColumns & kName)
        dc->TextOut(10, 6, m_Titles[0]);
    for (auto [c, x] : columns) {
        const size_t title = c == kSymbol ? 1 : c == kModulus ? 2 : c == kAzimuth ? 3 : c == kX ? 4 : 5;
        dc->TextOut(x, 6, m_Titles[title]);
    }
    dc->MoveTo(5, h + 7);
    dc->LineTo(w - 5, h + 7);

    dc->SelectObject(&m_Font);
    for (int i = 0; i < m_nRows; ++i) {
        // With h = 16 the rows start at 24, 42, 60; OnLButtonDown inverts this formula.
        const int T = h + 8 + i * (h + 2);
        COLORREF back = m_crBackground;
        // The selected index is read through a pointer at each draw, null meaning no highlight,
        // and it takes precedence over the alternate row colour.
        if (m_pnSelected && i == *m_pnSelected)
            back = m_crSelection;
        else if (i % 2 == 1)
            back = m_crAltRow;
        if (back != m_crBackground)
            dc->FillSolidRect(CRect(5, T, w - 5, T + h + 2), back);
        // Text cells take the row's colour, so the highlight and the alternate rows run unbroken.
        dc->SetBkColor(back);
        const RowTexts t = FormatRow(i);
        auto draw = [&](int x, const std::string& s) {
            if (!s.empty())
                dc->TextOut(x, T + 1, s);
        };
        if (m_nColumns & kName)
            draw(10, i < int(m_Names.size()) ? m_Names[size_t(i)] : std::string());
        for (auto [c, x] : columns) {
            if (c == kSymbol)
                draw(x, i < int(m_Symbols.size()) ? m_Symbols[size_t(i)] : std::string());
            else
                draw(x, c == kModulus ? t.modulus : c == kAzimuth ? t.azimuth : c == kX ? t.x : t.y);
        }
    }
    if (m_nRows <= 0)
        dc->TextOut(5, h + 8, "No aberration list defined.");

    // The local pen must be deselected before it is destroyed on return.
    dc->SetTextColor(oldText);
    dc->SetBkColor(oldBk);
    dc->SelectObject(oldFont);
    dc->SelectObject(oldPen);
    return 1;
}

void CAberrationListWnd::OnPaint()
{
    // Constructed ahead of every early return, because it validates the update region; without
    // that WM_PAINT would keep coming.
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CDC mem;
    CBitmap bitmap;
    if (client.Width() <= 0 || client.Height() <= 0 || !mem.CreateCompatibleDC(&dc) ||
        !bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height())) {
        dc.FillSolidRect(client, m_crBackground);
        return;
    }
    // Drawing into a bitmap and copying it in one go avoids flicker.
    CBitmap* old = mem.SelectObject(&bitmap);
    if (DrawList(&mem))
        dc.BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
    else
        dc.FillSolidRect(client, m_crBackground);
    // The bitmap is destroyed before mem, so it must not still be selected there.
    mem.SelectObject(old);
}

void CAberrationListWnd::OnLButtonDown(UINT flags, CPoint point)
{
    CRect client;
    GetClientRect(&client);
    const int h = m_nRowHeight;
    const CRect rows(5, h + 8, client.Width() - 5, h + 8 + m_nRows * (h + 2));
    if (h > 0 && rows.PtInRect(point)) {
        // With h = 16, a click at y = 60 gives (60 - 24) / 18 = row 2. The h > 0 test above
        // rejects clicks before any measurement.
        const int row = int(double(point.y - h - 8) / double(h + 2));
        // A null owner or one of another class yields null, and the click then selects nothing.
        auto* owner = dynamic_cast<CMicroscopeParameterDlg*>(m_pOwner);
        if (row >= 0 && row < m_nRows && owner && owner->m_hWnd) {
            owner->SyncControls(TRUE);
            if (owner->m_nAberration != row)
                owner->m_nAberration = row;
            owner->SyncControls(FALSE);
        }
    }
    CWnd::OnLButtonDown(flags, point);
}
