// Beam tilts of a precession ring on the Fourier grid of the supercell, and the job-list entry that
// every calculation run uses (scan pixel, propagation or tilt).
#pragma once

class CSTEMParams;
class CMultiSliceParams;

struct PrecessionTilt {
    int m_nIndex = 0;
    float m_fPosX = 0.f;     // nm
    float m_fPosY = 0.f;     // nm
    float m_fDefocus = 0.f;  // nm
    float m_fTiltX = 0.f;    // mrad
    float m_fTiltY = 0.f;    // mrad
    int m_nFreqX = 0;        // signed Fourier-grid frequency index
    int m_nFreqY = 0;
};

// Grid frequencies (every step + 1-th index in FFT order along both axes) whose beam tilt lies in the
// ring [inner, outer] mrad widened by half a pixel on both sides; rows outer, columns inner. Returns
// the number of such tilts (0 for an empty grid, a negative step or a cell size or wavelength that
// is not positive) and writes the first min(count, capacity) of them into tilts when given.
unsigned ListPrecessionTilts(int nx, int ny, float cellX, float cellY, float wavelength, float innerMrad,
                             float outerMrad, int step, PrecessionTilt* tilts = nullptr, unsigned capacity = 0);

// The tilt count of the calculation's precession ring for a grid and supercell size [nm], with the
// wavelength the parameters are edited with.
unsigned CountPrecessionTilts(const CSTEMParams& stem, const CMultiSliceParams& ms, int nx, int ny, float cellX,
                              float cellY);

// A precession run, and a scan averaged over the tilts of the ring, go over the precession ring.
bool UsesPrecessionRing(const CMultiSliceParams& ms);
// Why a precession run, or a scan's tilt average, cannot start when the ring holds no tilt of the grid.
const char* EmptyPrecessionRingText(bool tiltAverage);
