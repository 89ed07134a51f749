// CFont: a GDI-style font for CDC::TextOut. Faces are the system's scalable sans fonts (regular and
// bold by weight), whatever face name is asked for: the program only asks for a plain sans face.
// A positive height is the cell height (ascent + descent) in pixels, a negative one the em size.
#pragma once

#include "platform/gfx/GdiTypes.h"

#include <string>

enum : int { FW_NORMAL = 400, FW_BOLD = 700 };
enum : unsigned char {
    ANSI_CHARSET = 0,
    DEFAULT_CHARSET = 1,
    OUT_DEFAULT_PRECIS = 0,
    CLIP_DEFAULT_PRECIS = 0,
    DEFAULT_QUALITY = 0,
    DEFAULT_PITCH = 0,
    FF_SWISS = 0x20,
};

struct FontFaceData;

class CFont {
public:
    CFont() = default;
    ~CFont() = default;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // FALSE when no face file can be read or the height is 0.
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, unsigned char italic, unsigned char underline,
                    unsigned char strikeOut, unsigned char charSet, unsigned char outPrecision, unsigned char clipPrecision, unsigned char quality,
                    unsigned char pitchAndFamily, const char* faceName);
    BOOL DeleteObject();
    bool IsCreated() const { return m_pFace != nullptr; }

    // Cell height and baseline offset from the top of the cell, in pixels.
    int CellHeight() const { return m_nCellHeight; }
    int Ascent() const { return m_nAscent; }
    int Weight() const { return m_nWeight; }
    const std::string& FaceName() const { return m_strFace; }

    // Used by the device context.
    const FontFaceData* Face() const { return m_pFace; }
    float Scale() const { return m_fScale; }

private:
    const FontFaceData* m_pFace = nullptr;
    float m_fScale = 0.0f;
    int m_nCellHeight = 0;
    int m_nAscent = 0;
    int m_nWeight = FW_NORMAL;
    std::string m_strFace;
};

// Unicode code points of UTF-8 text; a byte that starts no valid sequence stands for itself (Latin-1).
std::u32string DecodeUtf8(const std::string& text);
