// How the view pixels of a viewer relate to the picture it shows: scroll position, view size,
// where the origin lies, axis directions, sampling and wavelength. Viewers fill it and hand it to
// their picture box and to the detector outline drawing.
#pragma once

// Origin types.
enum DrawingOrigin {
    DrawOriginTopLeft = 0,
    DrawOriginCenter = 1,
    DrawOriginBottomLeft = 2,
    DrawOriginTopRight = 3,
    DrawOriginBottomRight = 4,
    DrawOriginCustom = 5,
};

struct DrawingSpec {
    int m_nScrollX = 0;        // view pixels
    int m_nScrollY = 0;
    int m_nViewWidth = 100;    // view pixels
    int m_nViewHeight = 100;
    int m_nOriginType = DrawOriginTopLeft;
    int m_nOriginX = 0;        // custom origin, view pixels
    int m_nOriginY = 0;
    int m_nScaleX = 1;         // axis directions: y grows upward on the screen
    int m_nScaleY = -1;
    int m_nReserved = 0;
    float m_fSamplingX = 1.0f; // nm per data pixel
    float m_fSamplingY = 1.0f;
    float m_fWavelength = 0.002f; // nm
};
