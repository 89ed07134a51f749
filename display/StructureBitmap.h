// A list of atom structures drawn as one projected picture: each structure is projected along an axis
// into a box, its sites drawn as discs in the view settings' colours, and the structures' own pictures
// blended over each other in list order onto the background. No window and no ui call.
#pragma once

#include "params/AlphaBlendTable.h"
#include "params/StructureParams.h"
#include "params/StructureViewParams.h"
#include "params/V3D.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CLogFile;

class CStructureBitmap {
public:
    CStructureBitmap();
    ~CStructureBitmap();
    CStructureBitmap(const CStructureBitmap&) = delete;
    CStructureBitmap& operator=(const CStructureBitmap&) = delete;

    // Copies the settings in and flags a redraw of every structure when they differ.
    void SetViewParams(const CStructureViewParams& params);
    // A hash of everything in the settings that a picture shows: it changes when any of them is edited
    // (a copy may differ from its source where the source keeps a colour its scheme would make anew).
    static std::uint64_t Fingerprint(const CStructureViewParams& params);
    // Axis codes 1 +x, 2 +y, 3 +z, -1 -x, -2 -y, -3 -z; box (nm) and its corner (nm). 1 when a picture
    // was made (structures that fail are left out and logged), 0 for refused codes or sizes.
    int PrepareStructureImageXYZ(int projection, int horizontal, int width, int height, const CV3D& box,
                                 const CV3D& origin);
    // The same picture, of which only `part` (picture pixels, top row first; cut to the picture) is
    // made: each pixel of the part is the one the whole picture has there.
    int PrepareStructureImagePart(int projection, int horizontal, int width, int height, const CV3D& box,
                                  const CV3D& origin, const CRect& part);
    // Another part of the last picture, drawn as it was asked for. 1, or 0 without such a picture.
    int RenderPart(const CRect& part);
    // Whether the image holds the whole of `part` (cut to the picture) of the current picture.
    bool HoldsPart(const CRect& part) const;
    // Copies the picture from (srcX, srcY) to the context's corner; only what the image holds is drawn.
    BOOL Draw(CDC* pDC, int width, int height, int srcX, int srcY) const;
    int GetSiteCount() const;
    int GetSpeciesCount() const;
    // The atom types under a picture point, equal types merged; 1 when the point lies on the picture.
    int GetAtomTypesAt(CPoint point, std::vector<CAtomType>& types) const;
    int LogDebug(const std::string& message, unsigned level) const;

    // The list the owner fills: an empty array for `capacity` entries (0 when memory runs out), and
    // appending while there is room (0 when full).
    int AllocateStructureList(int capacity);
    int AddStructure(CStructureParams* structure);

    int m_bImage = 0;
    int m_bRedraw = 1;
    CImage m_Image;
    int m_nImageW = 0, m_nImageH = 0;  // size of the whole picture
    CRect m_rcImage;                   // the part of it that m_Image holds
    std::unique_ptr<CStructureParams*[]> m_ppStructureList;  // the array owned, the structures borrowed
    int m_nStructures = 0;
    int m_nStructureCapacity = 0;
    CAlphaBlendTable m_AlphaBlend;
    CStructureViewParams m_SVParams;
    CLogFile* m_pLog = nullptr;

private:
    // What the last picture was asked for.
    struct Request {
        int projection = 0, horizontal = 0, width = 0, height = 0;
        CV3D box, origin;
    };

    // Entries that may be read: never past the capacity.
    int ListedCount() const;
    int Prepare(const Request& request, const CRect* part);

    Request m_request;
    bool m_bRequest = false;
};
