// The five quantities of the main window's quick row in the parameter records, by the row's index and
// component, a value in range for each to start a test from, and the line the row writes for a typed
// text it does not take.
#pragma once

#include "params/MainParams.h"
#include "platform/Format.h"

#include <string>

// The records' value of quantity `index` (0 source size, 1 aperture, 2 defocus, 3 sample mistilt,
// 4 beam tilt), component 0 (x) or 1 (y); null for the y of a one-component quantity. Also for a
// result's snapshot of the records.
inline float* QuickRowValue(CSTEMParams& stem, CMultiSliceParams& ms, int index, int component)
{
    float* values[5][2] = {{&stem.m_fSourceRadius, nullptr},
                           {&stem.m_fAperture, nullptr},
                           {&stem.m_afAberrations[1][0], nullptr},
                           {&ms.m_fTiltX, &ms.m_fTiltY},
                           {&stem.m_fTiltX, &stem.m_fTiltY}};
    return values[index][component];
}

inline float* QuickRowValue(CMainParams& params, int index, int component)
{
    return QuickRowValue(params.m_STEM, params.m_MSParams, index, component);
}

// Source size 0.04 nm, aperture 25 mrad, defocus -7.5 nm, sample mistilt (1.5, -0.25) deg, beam tilt
// (3, 12.5) mrad.
inline void SetQuickRowValues(CMainParams& params)
{
    const float values[5][2] = {{0.04f, 0.0f}, {25.0f, 0.0f}, {-7.5f, 0.0f}, {1.5f, -0.25f}, {3.0f, 12.5f}};
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 2; ++c)
            if (float* value = QuickRowValue(params, i, c))
                *value = values[i][c];
}

// The status line of a text the row does not take when the typing ends (the field left, Enter): the
// quantity as the row names it, the text, its range and the value the quantity keeps.
inline std::string QuickRowTypingRefusal(const std::string& name, const std::string& text, const std::string& range,
                                         float held)
{
    return "Error: " + name + " is \"" + text + "\" (typed in the quick row), it takes " + range + "." +
           Format(" The value stays %.5G.", double(held));
}
