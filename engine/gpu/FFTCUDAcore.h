// Two-dimensional single-precision complex FFT on the CUDA device: one device array of nx x ny
// elements (x fastest), one plan for that size and the launch configuration of the element-wise
// operations on it. Transforms in place, unnormalised, forward with exponent sign -1.
#pragma once

#include "engine/gpu/ArrayOps.h"
#include "engine/gpu/DeviceLayer.h"

#include <cstdint>
#include <string>

class QFFTCUDAcore {
public:
    QFFTCUDAcore();
    ~QFFTCUDAcore();
    QFFTCUDAcore(const QFFTCUDAcore&) = delete;
    QFFTCUDAcore& operator=(const QFFTCUDAcore&) = delete;

    int Init(const int* dims);
    void Deinit();

    uint64_t GetDataSize() const;
    DevComplex* GetDeviceData() const { return m_pData; }
    uint32_t GetBlockSize() const { return m_aoc.blockSize; }
    int IsInitialized() const { return m_nInitialized; }
    const ArrayOpConfig& GetConfig() const { return m_aoc; }
    int GetLastCUDAStatus() const { return m_nCUDAStatus; }
    int GetLastFFTResult() const { return m_nFFTResult; }

    int Zero();
    int FT();
    int IFT();
    int GetDataPow_d(float* out);
    int GetDataC_d(DevComplex* out);
    int SetDataC_d(const DevComplex* in);
    int MultiplyC_d(const DevComplex* c);
    int MultiplySub2dC_d(const DevComplex* c, int mx, int my);
    int CShift2d(int dx, int dy);
    // Makes the work buffer of CShift2d now, so that a later shift allocates nothing; 0 or 3.
    int ReserveShiftBuffer();

    void PostCUDAError(const char* message, int code);

private:
    int Transform(int direction, const char* name);

    int m_nCUDAStatus;
    int m_nFFTResult;
    std::string m_strText;
    int m_nInitialized;
    int m_nRank;
    int* m_pDims;
    kdev::FftHandle m_Plan;
    DevComplex* m_pData;
    ArrayOpConfig m_aoc;
    DevComplex* m_pShiftBuffer;
    uint64_t m_nShiftCapacity;
};
