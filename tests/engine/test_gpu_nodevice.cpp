// The GPU entry points on a machine without a CUDA device (as the build machines are). Each test
// skips itself where a device exists.
#include "engine/MultiSlice.h"
#include "engine/gpu/ArrayOps.h"
#include "engine/gpu/FFTCUDAcore.h"
#include "tests/support/PassObject.h"

#include <gtest/gtest.h>

#include <string>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Each test starts after one failed device query: SetUp asks m_ms for the device count, so the
// object already carries an error code and text when the test body runs. A skip raised in SetUp
// also keeps the body from running, which is why no test here checks for a device itself.
class GpuNoDevice : public testing::Test {
protected:
    void SetUp() override
    {
        // The capture is closed before the count is examined. googletest permits one stderr
        // capture at a time, so a skip with the capture still open would break the next test that
        // starts one.
        CaptureStderr();
        const int n = m_ms.GetGPUNum();
        m_numErr = GetCapturedStderr();
        if (n > 0)
            GTEST_SKIP() << "a CUDA device is present; these tests cover the machine without one";
    }
    QMultiSlice m_ms;
    // What the query in SetUp wrote to stderr, kept because the query is over by the time a test
    // body runs.
    std::string m_numErr;
};

// Makes no call of its own: the code, the text and the printed message all stem from the query in
// SetUp and must agree with each other.
TEST_F(GpuNoDevice, GetGPUNumRecordsRuntimeError)
{
    EXPECT_GT(m_ms.m_nLastCUDAError, 0);
    EXPECT_FALSE(m_ms.m_strLastCUDAError.empty());
    // rfind with start position 0 can match only at index 0, so a result of 0 means that the
    // output begins with this text. Further output after it is allowed.
    EXPECT_EQ(m_numErr.rfind("Error: (GetGPUNum): Failed to retrieve number of GPU devices, code: " +
                                 std::to_string(m_ms.m_nLastCUDAError) + "\n  - " + m_ms.m_strLastCUDAError + "\n",
                             0),
              0u)
        << m_numErr;
}

TEST_F(GpuNoDevice, DeviceQueriesFailWithTheirCodes)
{
    char name[256] = "unchanged";
    CaptureStderr();
    EXPECT_EQ(m_ms.GetGPUName(0, name), 1);
    int major = -1, minor = -1, threads = -1;
    uint64_t total = 1, freeMem = 1;
    EXPECT_EQ(m_ms.GetGPUStats(0, major, minor, threads, total, freeMem), 1);
    EXPECT_EQ(m_ms.SetCurrentGPU(0), 1);
    EXPECT_EQ(m_ms.GetGPUMemInfo(total, freeMem), 1);
    // One capture gathers the output of all four calls. Each message is then searched for anywhere
    // in it, so neither their order nor the text around them is fixed here.
    const std::string err = GetCapturedStderr();
    for (const char* text : {"(GetGPUName): Failed to retrieve GPU devices properties",
                             "(GetGPUStats): Failed to retrieve GPU devices properties",
                             "(SetCurrentGPU): Failed to set current GPU device",
                             "(GetGPUMemInfo): Failed to retrieve memory state of device"})
        EXPECT_NE(err.find(text), std::string::npos) << text;
}

TEST_F(GpuNoDevice, AllocMemFailsAndKeepsSlot)
{
    // A slot value that must not be touched: more than the (zero) free memory is refused first.
    int marker = 0;
    // A stack address serves as the old slot value. It is fit only for comparison, so the refusal
    // has to come before the slot is released or overwritten.
    void* slot = &marker;
    CaptureStderr();
    // 1 << 20 is 1048576 bytes, which the message reports as 1 MB.
    EXPECT_EQ(m_ms.AllocMem_d(&slot, 1 << 20, "Test", "buffer", true), 1);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(slot, &marker);
    EXPECT_NE(err.find("Error: requested memory (1 MB) is larger than available memory (0 MB).\n"), std::string::npos)
        << err;

    // 0 bytes passes the check, leaves the slot null and succeeds.
    void* empty = nullptr;
    // The output is captured only to keep the test log quiet; the text for a request of 0 bytes is
    // not checked.
    CaptureStderr();
    EXPECT_EQ(m_ms.AllocMem_d(&empty, 0, "Test", "buffer", true), 0);
    GetCapturedStderr();
    EXPECT_EQ(empty, nullptr);
}

TEST_F(GpuNoDevice, PostCUDAErrorIgnoresNonPositiveCodes)
{
    // The error left by SetUp is the value to preserve: posting a success code or a negative one
    // must neither print nor wipe out an earlier failure.
    const std::string text = m_ms.m_strLastCUDAError;
    const int code = m_ms.m_nLastCUDAError;
    for (int c : {0, -1, -100}) {
        CaptureStderr();
        m_ms.PostCUDAError("(Test): should not appear", c);
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(m_ms.m_strLastCUDAError, text);
        EXPECT_EQ(m_ms.m_nLastCUDAError, code);
    }
}

TEST_F(GpuNoDevice, ArrayOpConfigReturnsRuntimeCodeWithLine)
{
    const uint32_t n = 1000;
    // 77 marks the outputs as unwritten. Afterwards the block size must still be 77, while the
    // grid size is not checked.
    uint32_t block = 77, grid = 77;
    CaptureStderr();
    const int err = GetArrayOpConfig(&n, &block, &grid);
    const std::string out = GetCapturedStderr();
    EXPECT_GT(err, 0);
    EXPECT_EQ(out, "Failed to determine optimum block size, code: " + std::to_string(err) + "\n");
    EXPECT_EQ(block, 77u);
}

TEST_F(GpuNoDevice, FFTCoreInitFailsAndUninitialisedOperationsGiveTheirCodes)
{
    QFFTCUDAcore core;
    const int dims[2] = {16, 8};
    CaptureStderr();
    // A failed Init has to leave the core in the uninitialised state, with a data size of 0,
    // because the operations in the table below rely on that state to refuse their work.
    EXPECT_EQ(core.Init(dims), 3);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Error: (QFFTCUDAcore::Init): Failed to allocate transformation array, code: "),
              std::string::npos);
    EXPECT_EQ(core.IsInitialized(), 0);
    EXPECT_EQ(core.GetDataSize(), 0u);

    // One element is enough, since the operations give up before they use a buffer.
    // MultiplySub2dC_d is even told of a 2 x 2 block, which would need four elements.
    DevComplex dummy[1];
    float fdummy[1];
    struct Case {
        int code;
        const char* message;
        // A common signature lets operations with different parameters share one table. The
        // lambdas capture nothing, so they convert to plain function pointers, and each ignores
        // the argument it has no use for.
        int (*op)(QFFTCUDAcore&, DevComplex*, float*);
    };
    // CShift2d is the odd one out: a shift of (0, 0) reports success even on an uninitialised
    // core, whereas (1, 0) gives code 1.
    const Case cases[] = {
        {1, "Error(QFFTCUDAcore::Zero): Cannot zero data, not initialized.\n", [](QFFTCUDAcore& c, DevComplex*, float*) { return c.Zero(); }},
        {1, "Error(QFFTCUDAcore::FT): Cannot transform, not initialized.\n", [](QFFTCUDAcore& c, DevComplex*, float*) { return c.FT(); }},
        {1, "Error(QFFTCUDAcore::IFT): Cannot transform, not initialized.\n", [](QFFTCUDAcore& c, DevComplex*, float*) { return c.IFT(); }},
        {1, "Error(QFFTCUDAcore::GetDataPow_d): Cannot transfer data, not initialized.\n", [](QFFTCUDAcore& c, DevComplex*, float* f) { return c.GetDataPow_d(f); }},
        {1, "Error(QFFTCUDAcore::GetDataC_d): Cannot transfer data, not initialized.\n", [](QFFTCUDAcore& c, DevComplex* d, float*) { return c.GetDataC_d(d); }},
        {1, "Error(QFFTCUDAcore::SetDataC_d): Cannot transfer data, not initialized.\n", [](QFFTCUDAcore& c, DevComplex* d, float*) { return c.SetDataC_d(d); }},
        {1, "Error(QFFTCUDAcore): Cannot multiply data, not initialized.\n", [](QFFTCUDAcore& c, DevComplex* d, float*) { return c.MultiplyC_d(d); }},
        {1, "Error(QFFTCUDAcore): Cannot multiply data, not initialized.\n", [](QFFTCUDAcore& c, DevComplex* d, float*) { return c.MultiplySub2dC_d(d, 2, 2); }},
        {1, "", [](QFFTCUDAcore& c, DevComplex*, float*) { return c.CShift2d(1, 0); }},
        {0, "", [](QFFTCUDAcore& c, DevComplex*, float*) { return c.CShift2d(0, 0); }},
    };
    for (const Case& c : cases) {
        CaptureStderr();
        EXPECT_EQ(c.op(core, dummy, fdummy), c.code) << c.message;
        // The whole output is compared, so an additional line from an operation would fail the
        // test too.
        EXPECT_EQ(GetCapturedStderr(), c.message);
    }
}

TEST_F(GpuNoDevice, PassGivesItsEarlyCodesWithoutADevice)
{
    // The fixture's object has had no set-up at all, which gives the same code as the object
    // below, whose set-up was tried and failed.
    EXPECT_EQ(m_ms.GPUMultislice(0, 0, 1.f), 1);
    // A complete object whose GPU set-up failed: no device wave, so the pass stops at once.
    testsupport::PassObject obj;
    obj.flags = 0x1ff;
    QMultiSlice ms;
    // A fatal assertion inside Build only leaves Build. This wrapper ends the test as well, so
    // that the calls below never run on a half-built object.
    ASSERT_NO_FATAL_FAILURE(obj.Build(ms));
    CaptureStderr();
    EXPECT_NE(ms.InitCore(CodeGPU, 1), 0);
    EXPECT_EQ(ms.GPUMultislice(0, 0, 1.f), 1);
    EXPECT_EQ(ms.GPUMultislice(0, 1, 1.f), 1);
    // The readouts find no core to read; clearing finds no device buffers.
    EXPECT_EQ(ms.ReadoutDifDet_d(0, 1.f), 1);
    // The image readout has its own code for this state, 3, where the diffraction readout gives 1.
    EXPECT_EQ(ms.ReadoutImgDet_d(0, 1.f), 3);
    EXPECT_EQ(ms.ClearDetMem_d(), 0);
    EXPECT_EQ(ms.GetPhaseGrating_d(0, nullptr), nullptr);
    EXPECT_EQ(ms.GetPropagator_d(0), nullptr);
    // Closes the capture opened before InitCore, which spans all the calls since; only their
    // return values matter here.
    GetCapturedStderr();
}

TEST_F(GpuNoDevice, DotProductsRecordTheFailedReduction)
{
    // Host arrays stand in for device ones: without a device the reduction fails before reading.
    const float a[4] = {1.f, 2.f, 3.f, 4.f};
    const int mask[2] = {0, 1};
    struct Case {
        const char* message;
        // The error code comes back through the last argument, as the return value is the sum
        // itself and cannot tell a failure from a true zero.
        float (*op)(QMultiSlice&, const int*, const float*, int*);
    };
    const Case cases[] = {
        {"(DotProduct_d): Failed to summ array on device (ArrayOpFDot)",
         [](QMultiSlice& ms, const int*, const float* v, int* e) { return ms.DotProduct_d(v, v, 4, e); }},
        {"(MaskedDotProduct_d): Failed to summ array on device (ArrayOpMaskFDot)",
         [](QMultiSlice& ms, const int* m, const float* v, int* e) { return ms.MaskedDotProduct_d(m, v, v, 2, e); }},
    };
    for (const Case& c : cases) {
        int error = 0;
        CaptureStderr();
        EXPECT_EQ(c.op(m_ms, mask, a, &error), 0.f);
        const std::string err = GetCapturedStderr();
        // error started at 0, so a positive value proves that the call wrote it. The same code
        // must also be recorded in the object.
        EXPECT_GT(error, 0);
        EXPECT_EQ(m_ms.m_nLastCUDAError, error);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    // Nothing to sum needs no device.
    int error = -1;
    // error starts at -1 here, which shows that an empty sum actively reports success and does not
    // merely leave the argument alone.
    EXPECT_EQ(m_ms.DotProduct_d(a, a, 0, &error), 0.f);
    EXPECT_EQ(error, 0);
}

// Uses no fixture, so it also runs where a device exists: it only formats a message. The wording
// after the dash on the second line is left open.
TEST(GpuFFTCore, PostCUDAErrorWritesTwoLinesOnlyForPositiveCodes)
{
    QFFTCUDAcore core;
    CaptureStderr();
    core.PostCUDAError("(Test): nothing", 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    CaptureStderr();
    core.PostCUDAError("(Test): something", 2);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error: (Test): something, code: 2\n     - ", 0), 0u) << err;
}

} // namespace
