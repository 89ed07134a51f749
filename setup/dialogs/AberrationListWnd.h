// The "Aberration List" tool window of the microscope dialog: a read-only table of every aberration
// (name, symbol, modulus, azimuth) with the dialog's selected aberration highlighted; a click on a
// row selects that aberration in the dialog. The owner fills names, symbols, values and round rows.
#pragma once

#include "platform/gfx/Font.h"
#include "platform/ui/Wnd.h"

#include <string>
#include <vector>

class CAberrationListWnd : public CWnd {
public:
    // Column flags of m_nColumns.
    enum : unsigned { kName = 1, kSymbol = 2, kModulus = 4, kAzimuth = 8, kX = 16, kY = 32 };

    CAberrationListWnd();
    ~CAberrationListWnd() override;

    // A hidden popup tool window at rect (it sizes itself to its content afterwards), owned by parent.
    virtual BOOL CreateWnd(unsigned columns, const CRect* rect, CWnd* parent);
    // (Re)creates the row font and the bold header font from m_strFontFace and m_nFontSize.
    BOOL CreateFonts();
    void MeasureColumns(CDC* dc);
    int AutoSize();
    // The whole list into dc; 0 without dc or window.
    int DrawList(CDC* dc);
    // Replaces the rows by a copy of count pairs (x, y); a failed allocation leaves no rows.
    void SetValues(const float (*pairs)[2], int count);
    bool IsRound(int row) const;

    int* m_pnSelected = nullptr;  // the owner's selected index, borrowed
    int m_bNamesChanged = 1;
    int m_bSymbolsChanged = 1;
    unsigned m_nColumns = kName | kSymbol | kModulus | kAzimuth;
    int m_nFontSize = 8;
    int m_nRows = 0;
    float* m_pValues = nullptr;  // m_nRows pairs, owned
    int m_nNameWidth = 0, m_nSymbolWidth = 0, m_nValueWidth = 0;
    int m_nRowHeight = 0;
    std::string m_strFontFace = "Arial";
    COLORREF m_crBackground = RGB(255, 255, 255);
    COLORREF m_crAltRow = RGB(245, 245, 245);
    COLORREF m_crSelection = RGB(200, 220, 255);
    COLORREF m_crText = RGB(0, 0, 0);
    std::vector<std::string> m_Titles;
    std::vector<std::string> m_Names, m_Symbols;
    std::vector<unsigned> m_RoundIndices;
    CFont m_Font, m_BoldFont;

    // The texts a row shows in the four value columns (empty where nothing is drawn).
    struct RowTexts {
        std::string modulus, azimuth, x, y;
    };
    RowTexts FormatRow(int row) const;

protected:
    void OnPaint() override;
    void OnLButtonDown(UINT flags, CPoint point) override;

private:
    void FreeValues();
    CWnd* m_pOwner = nullptr;
};
