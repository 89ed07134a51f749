// An object stack of nobj copies of one slice on an engine object whose grid is set: the least
// set-up that the detector set-up needs (both paths get the object slices).
#pragma once

#include "engine/MultiSlice.h"

#include <gtest/gtest.h>

#include <vector>

namespace testsupport {

inline void PlaceStack(QMultiSlice& ms, int nobj)
{
    int nx = 0, ny = 0;
    ms.GetGridSize(nx, ny);
    const int variants = 1;
    ASSERT_EQ(ms.PhaseGratingSetup(CodeCPU, nx, ny, 1, 1, &variants), 0);
    const std::vector<int> ids((size_t)nobj, 0);
    ASSERT_EQ(ms.ObjectSliceSetup(nobj, ids.data()), 0);
}

} // namespace testsupport
