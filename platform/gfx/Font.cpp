/*
 * Loads the system's sans faces and turns a requested height into the scale and pixel metrics that
 * text drawing uses. The first request for a face reads the regular and the bold file into static
 * storage, and each created font then just points at one of them. A font therefore owns no face
 * data, and deleting it merely clears its own fields. UTF-8 decoding for measuring and drawing
 * text is here too.
 */
#include "platform/gfx/Font.h"

#include "platform/gfx/FontFace.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const char* const kRegularFaces[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
};
const char* const kBoldFaces[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf",
};

// The info filled in here points into face.bytes. Moving the struct keeps that buffer and so stays
// valid, but a copy's info would still point into the source's bytes.
bool LoadFace(const char* path, FontFaceData& face)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    face.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (face.bytes.size() < 12)
        return false;
    const int offset = stbtt_GetFontOffsetForIndex(face.bytes.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&face.info, face.bytes.data(), offset))
        return false;
    stbtt_GetFontVMetrics(&face.info, &face.ascent, &face.descent, &face.lineGap);
    // The descent is normally negative, so the difference is the full height in font units.
    // CreateFont divides by it, hence it must be above zero.
    face.ok = face.ascent - face.descent > 0;
    return face.ok;
}

template <size_t N> FontFaceData LoadFirst(const char* const (&paths)[N])
{
    for (const char* p : paths) {
        FontFaceData face;
        if (LoadFace(p, face))
            return face;
    }
    return {};
}

// Read once and never changed afterwards, so contexts on any thread may share them.
const FontFaceData* SharedFace(bool bold)
{
    static const FontFaceData regular = LoadFirst(kRegularFaces);
    static const FontFaceData boldFace = LoadFirst(kBoldFaces);
    // A bold request falls back to the regular face when no bold file loaded.
    if (bold && boldFace.ok)
        return &boldFace;
    return regular.ok ? &regular : nullptr;
}

}  // namespace

BOOL CFont::CreateFont(int height, int, int, int, int weight, unsigned char, unsigned char, unsigned char,
                       unsigned char, unsigned char, unsigned char, unsigned char, unsigned char,
                       const char* faceName)
{
    // Clearing first means that a failed call leaves the font not created, even if it was usable
    // before.
    DeleteObject();
    if (height == 0)
        return FALSE;
    const FontFaceData* face = SharedFace(weight >= 600);
    if (!face)
        return FALSE;
    const int units = face->ascent - face->descent;
    // With ascent 1900 and descent -500, height 16 gives scale 16 / 2400, a cell of 16 and an
    // ascent of 12.67, rounded to 13.
    if (height > 0)
        m_fScale = float(height) / float(units);
    else
        m_fScale = stbtt_ScaleForMappingEmToPixels(&face->info, float(-height));
    m_nCellHeight = height > 0 ? height : int(std::lround(units * m_fScale));
    m_nAscent = int(std::lround(face->ascent * m_fScale));
    m_nWeight = weight;
    m_strFace = faceName ? faceName : "";
    m_pFace = face;
    return TRUE;
}

BOOL CFont::DeleteObject()
{
    const BOOL had = m_pFace != nullptr;
    m_pFace = nullptr;
    m_fScale = 0.0f;
    m_nCellHeight = m_nAscent = 0;
    return had;
}

std::u32string DecodeUtf8(const std::string& text)
{
    std::u32string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        // The last test keeps the continuation reads below inside the text, so a sequence cut off
        // at the end goes out byte by byte.
        if (c < 0x80 || extra == 0 || i + size_t(extra) >= n) {
            out.push_back(c);
            ++i;
            continue;
        }
        // The mask strips the length bits of the lead byte. For E2 82 AC, extra is 2 and the mask
        // 0x0F: 0x2 grows to 0x82 and then to 0x20AC.
        char32_t cp = c & (0x3F >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (!valid) {
            // Just the lead byte is consumed, so the bytes after it are examined afresh: C3 41
            // gives C3 and then 'A'.
            out.push_back(c);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}
