// A vector of the structure model and of the dialogs that orient structures.
#pragma once

struct CV3D {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
