// One distinct object slice: the phase gratings of all its frozen-lattice variations on one grid,
// with sampling, thickness, high tension, title, the slice file's name and the slice's atoms.
// Text block "Slice Parameters"; the binary slice file is read and written by params/SliceFile.h.
#pragma once

#include "params/ParamBlock.h"
#include "params/StructureParams.h"

#include <complex>
#include <cstdint>

// Whether every phase grating of a record was computed. A slice creation that was aborted or failed
// keeps the records it had begun, with the gratings it never computed left zero: such a slice passes
// no electron, so it must not reach a run or a slice file.
enum class SliceMade : int { Made, CreationAborted, CreationFailed };

class CSliceParams : public CParamBlock {
public:
    using Complex = std::complex<float>;

    CSliceParams();
    explicit CSliceParams(CLogFile* log);
    CSliceParams(const CSliceParams& other);
    CSliceParams& operator=(const CSliceParams& other);
    ~CSliceParams();

    void SetDefaults();

    // Replaces any block by variations * nx * ny complex values, not zeroed; 0 for an empty or
    // impossible size, leaving the record without data.
    int Allocate(int nx, int ny, unsigned variations);
    void FreeData();
    // Zeroes variation index, or all variations for a negative index.
    int ClearVariation(int index);
    // Grows or shrinks the number of variations; existing ones keep their data, new ones are zero.
    int SetVariationCount(unsigned n);
    // Variation index modulo the count; a negative index draws one at random. Null without data.
    Complex* GetVariation(int index);

    int Write(CStdioFile* file);
    int Read(CStdioFile* file);

    // The binary slice file (params/SliceFile.h); the variation argument is not used: all are read.
    // A failed load says why in `reason` when given.
    int SaveSliceFile(const std::string& fileName);
    int LoadSliceFileHeader(const std::string& fileName, std::string* reason = nullptr);
    int LoadSliceFileData(const std::string& fileName, int variation, std::string* reason = nullptr);

    // Copy a text into the fixed fields, cut to fit and always terminated.
    void SetTitle(const std::string& title);
    void SetFileName(const std::string& fileName);

    // Bytes of one variation of an nx x ny grid, 0 when the grid is empty, negative or too large.
    static int64_t VariationBytes(int nx, int ny);

    int m_bSwapBytes = 0;
    float m_fSamplingX = 0.001f;    // nm per pixel
    float m_fSamplingY = 0.001f;
    float m_fThickness = 0.1f;      // nm
    float m_fHighTension = 0.0f;    // kV
    char m_szFileName[260] = {};
    char m_szTitle[40] = {};        // always zero-terminated
    CStructureParams m_Structure;
    int m_bAllocated = 0;
    unsigned m_nVariations = 1;
    int64_t m_nDataOffset = 8192;
    int64_t m_nStructureOffset = 4352;
    int64_t m_nVariationSize = 0;   // bytes: nx * ny * 8
    int64_t m_nDataSize = 0;        // bytes of the whole block
    int m_nNX = 0, m_nNY = 0;
    Complex* m_pData = nullptr;
    SliceMade m_Made = SliceMade::Made;

private:
    void TakeOver(const CSliceParams& other);
};
