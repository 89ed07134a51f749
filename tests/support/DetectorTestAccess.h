// Places an object stack on an engine object without the object set-up, for the detector tests.
#pragma once

#include "engine/MultiSlice.h"

struct QMultiSliceDetectorTestAccess {
    static void PlaceStack(QMultiSlice& ms, int nobj, int paths)
    {
        ms.m_nObjSlices = nobj;
        if (paths & CodeCPU)
            ms.m_nStatusCPU |= StatusObjectSlices;
        if (paths & CodeGPU)
            ms.m_nStatusGPU |= StatusObjectSlices;
    }
};
