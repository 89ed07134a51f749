#include "engine/gpu/FFTCUDAcore.h"

#include <cstdio>

QFFTCUDAcore::QFFTCUDAcore()
    : m_nCUDAStatus(0), m_nFFTResult(0), m_nInitialized(0), m_nRank(0), m_pDims(nullptr), m_Plan(0),
      m_pData(nullptr), m_aoc{0, 0, 0}, m_pShiftBuffer(nullptr), m_nShiftCapacity(0)
{
}

QFFTCUDAcore::~QFFTCUDAcore()
{
    Deinit();
}

void QFFTCUDAcore::Deinit()
{
    if (m_Plan != 0)
        m_nFFTResult = kdev::FftDestroy(m_Plan);
    m_Plan = 0;
    delete[] m_pDims;
    m_pDims = nullptr;
    if (m_pData != nullptr)
        kdev::Free(m_pData);
    m_pData = nullptr;
    if (m_pShiftBuffer != nullptr)
        kdev::Free(m_pShiftBuffer);
    m_pShiftBuffer = nullptr;
    m_nShiftCapacity = 0;
    m_nInitialized = 0;
    m_nRank = 0;
}

int QFFTCUDAcore::Init(const int* dims)
{
    if (m_nInitialized == 1 && m_nRank == 2 && m_pDims != nullptr && dims[0] == m_pDims[0] && dims[1] == m_pDims[1])
        return 0;
    if (m_Plan != 0)
        m_nFFTResult = kdev::FftDestroy(m_Plan);
    m_Plan = 0;
    delete[] m_pDims;
    m_pDims = nullptr;
    if (m_pData != nullptr)
        kdev::Free(m_pData);
    m_pData = nullptr;
    m_nRank = 2;
    m_nInitialized = 0;

    m_pDims = new int[2]{dims[0], dims[1]};
    // The element kernels index with 32 bits: a grid beyond that cannot be worked on.
    const int64_t n = (int64_t)dims[0] * dims[1];
    if (dims[0] <= 0 || dims[1] <= 0 || n > (int64_t)UINT32_MAX) {
        m_nCUDAStatus = kdev::ErrorInvalidValue;
        PostCUDAError("(QFFTCUDAcore::Init): Failed to allocate transformation array", m_nCUDAStatus);
        return 3;
    }
    void* p = nullptr;
    m_nCUDAStatus = kdev::Malloc(&p, (uint64_t)n * sizeof(DevComplex));
    if (m_nCUDAStatus != 0) {
        PostCUDAError("(QFFTCUDAcore::Init): Failed to allocate transformation array", m_nCUDAStatus);
        return 3;
    }
    m_pData = static_cast<DevComplex*>(p);
    m_nFFTResult = kdev::FftPlan2d(&m_Plan, dims[1], dims[0]);
    if (m_nFFTResult != kdev::FftSuccess) {
        m_Plan = 0;
        fprintf(stderr, "Error(QFFTCUDAcore::Init): Failed to initialize forward plan, code: %d\n", m_nFFTResult);
        return 5;
    }
    m_aoc.n = (uint32_t)n;
    const int err = GetArrayOpConfig(&m_aoc.n, &m_aoc.blockSize, &m_aoc.gridSize);
    if (err != 0) {
        m_nCUDAStatus = err;
        PostCUDAError("(QFFTCUDAcore::Init): Failed to determine optimum block size", err);
        return 6;
    }
    m_nInitialized = 1;
    m_nCUDAStatus = kdev::Memset(m_pData, 0, (uint64_t)n * sizeof(DevComplex));
    if (m_nCUDAStatus != 0) {
        PostCUDAError("(QFFTCUDAcore::Zero): Failed to set device memory to zero", m_nCUDAStatus);
        fprintf(stderr, "Error(QFFTCUDAcore::Init): Failed to initialize transformation array.\n");
        return 7;
    }
    return 0;
}

uint64_t QFFTCUDAcore::GetDataSize() const
{
    if (m_nInitialized < 1 || m_pDims == nullptr)
        return 0;
    return (uint64_t)m_pDims[0] * (uint64_t)m_pDims[1];
}

int QFFTCUDAcore::Zero()
{
    if (m_nInitialized < 1) {
        fprintf(stderr, "Error(QFFTCUDAcore::Zero): Cannot zero data, not initialized.\n");
        return 1;
    }
    m_nCUDAStatus = kdev::Memset(m_pData, 0, GetDataSize() * sizeof(DevComplex));
    if (m_nCUDAStatus != 0) {
        PostCUDAError("(QFFTCUDAcore::Zero): Failed to set device memory to zero", m_nCUDAStatus);
        return 2;
    }
    return 0;
}

int QFFTCUDAcore::Transform(int direction, const char* name)
{
    if (m_nInitialized < 1) {
        fprintf(stderr, "Error(QFFTCUDAcore::%s): Cannot transform, not initialized.\n", name);
        return 1;
    }
    m_nFFTResult = kdev::FftExecC2C(m_Plan, m_pData, direction);
    if (m_nFFTResult != kdev::FftSuccess) {
        fprintf(stderr, "Error(QFFTCUDAcore::%s): %s transformation failed, code: %d\n", name,
                direction < 0 ? "Forward" : "Inverse", m_nFFTResult);
        return 2;
    }
    m_nCUDAStatus = kdev::DeviceSynchronize();
    if (m_nCUDAStatus != 0) {
        const std::string msg = std::string("(QFFTCUDAcore::") + name + "): Failed to snychronize device";
        PostCUDAError(msg.c_str(), m_nCUDAStatus);
        return 3;
    }
    return 0;
}

int QFFTCUDAcore::FT()
{
    return Transform(kdev::FftForward, "FT");
}

int QFFTCUDAcore::IFT()
{
    return Transform(kdev::FftInverse, "IFT");
}

int QFFTCUDAcore::GetDataPow_d(float* out)
{
    if (m_nInitialized < 1) {
        fprintf(stderr, "Error(QFFTCUDAcore::GetDataPow_d): Cannot transfer data, not initialized.\n");
        return 1;
    }
    if (out == nullptr)
        return 2;
    m_nCUDAStatus = ArrayOpCPow(out, m_pData, &m_aoc);
    if (m_nCUDAStatus != 0) {
        PostCUDAError("(QFFTCUDAcore::GetDataPow_d): Failed calculate complex power on device", m_nCUDAStatus);
        return 2;
    }
    return 0;
}

int QFFTCUDAcore::GetDataC_d(DevComplex* out)
{
    if (m_nInitialized < 1) {
        fprintf(stderr, "Error(QFFTCUDAcore::GetDataC_d): Cannot transfer data, not initialized.\n");
        return 1;
    }
    if (out == nullptr)
        return 2;
    m_nCUDAStatus = kdev::Memcpy(out, m_pData, GetDataSize() * sizeof(DevComplex), kdev::CopyKind::DeviceToDevice);
    if (m_nCUDAStatus != 0) {
        PostCUDAError("(QFFTCUDAcore::GetDataC_d): Failed to copy from device to device", m_nCUDAStatus);
        return 2;
    }
    return 0;
}

int QFFTCUDAcore::SetDataC_d(const DevComplex* in)
{
    if (m_nInitialized < 1) {
        fprintf(stderr, "Error(QFFTCUDAcore::SetDataC_d): Cannot transfer data, not initialized.\n");
        return 1;
    }
    if (in == nullptr) {
        fprintf(stderr, "Error(QFFTCUDAcore::SetDataC_d): Invalid source pointer.\n");
        return 2;
    }
    m_nCUDAStatus = kdev::Memcpy(m_pData, in, GetDataSize() * sizeof(DevComplex), kdev::CopyKind::DeviceToDevice);
    if (m_nCUDAStatus != 0) {
        PostCUDAError("(QFFTCUDAcore::SetDataC_d): Failed to copy from device to device", m_nCUDAStatus);
        return 4;
    }
    return 0;
}

int QFFTCUDAcore::MultiplyC_d(const DevComplex* c)
{
    if (m_nInitialized < 1) {
        fprintf(stderr, "Error(QFFTCUDAcore): Cannot multiply data, not initialized.\n");
        return 1;
    }
    if (c == nullptr)
        return 2;
    m_nCUDAStatus = ArrayOpMul(m_pData, c, m_pData, &m_aoc);
    if (m_nCUDAStatus != 0) {
        PostCUDAError("(QFFTCUDAcore): Failed to multiply complex arrays on device", m_nCUDAStatus);
        return 6;
    }
    return 0;
}

int QFFTCUDAcore::MultiplySub2dC_d(const DevComplex* c, int mx, int my)
{
    if (m_nInitialized < 1) {
        fprintf(stderr, "Error(QFFTCUDAcore): Cannot multiply data, not initialized.\n");
        return 1;
    }
    if (c == nullptr)
        return 2;
    m_nCUDAStatus = ArrayOpMulSub2d(m_pData, m_pData, c, (unsigned)m_pDims[0], (unsigned)m_pDims[1], (unsigned)mx,
                                    (unsigned)my, &m_aoc);
    if (m_nCUDAStatus != 0) {
        PostCUDAError("(QFFTCUDAcore): Failed to multiply complex arrays on device", m_nCUDAStatus);
        return 6;
    }
    return 0;
}

int QFFTCUDAcore::ReserveShiftBuffer()
{
    if (m_nInitialized < 1)
        return 1;
    const uint64_t n = GetDataSize();
    if (m_pShiftBuffer != nullptr && m_nShiftCapacity >= n)
        return 0;
    if (m_pShiftBuffer != nullptr) {
        kdev::Free(m_pShiftBuffer);
        m_pShiftBuffer = nullptr;
        m_nShiftCapacity = 0;
    }
    void* p = nullptr;
    m_nCUDAStatus = kdev::Malloc(&p, n * sizeof(DevComplex));
    if (m_nCUDAStatus != 0) {
        PostCUDAError("(QFFTCUDAcore): Failed to allocate on device", m_nCUDAStatus);
        return 3;
    }
    m_pShiftBuffer = static_cast<DevComplex*>(p);
    m_nShiftCapacity = n;
    return 0;
}

int QFFTCUDAcore::CShift2d(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return 0;
    if (m_nInitialized < 1)
        return 1;
    const int nx = m_pDims[0];
    const int ny = m_pDims[1];
    int sx = dx % nx;
    if (sx < 0)
        sx += nx;
    int sy = dy % ny;
    if (sy < 0)
        sy += ny;
    const uint64_t n = GetDataSize();
    if (const int r = ReserveShiftBuffer())
        return r;
    m_nCUDAStatus = kdev::Memcpy(m_pShiftBuffer, m_pData, n * sizeof(DevComplex), kdev::CopyKind::DeviceToDevice);
    if (m_nCUDAStatus != 0) {
        PostCUDAError("(QFFTCUDAcore): Failed to copy data on device", m_nCUDAStatus);
        return 4;
    }
    m_nCUDAStatus = ArrayOpCShift2d(m_pData, m_pShiftBuffer, (unsigned)sx, (unsigned)sy, (unsigned)nx, (unsigned)ny, &m_aoc);
    // A failed shift leaves the array unshifted: say so instead of reporting success.
    return m_nCUDAStatus != 0 ? 5 : 0;
}

void QFFTCUDAcore::PostCUDAError(const char* message, int code)
{
    if (code <= 0)
        return;
    fprintf(stderr, "Error: %s, code: %d\n", message, code);
    fprintf(stderr, "     - %s\n", kdev::GetErrorString(code));
}
