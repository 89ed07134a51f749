// The GPU multislice pass on the host emulation of the device layer: the same readouts as the CPU
// pass from the same random draws, in both grating modes, with and without de-scan; the failure
// codes of its stages and the mends of failed copies and reductions.
#include "engine/MultiSlice.h"
#include "engine/gpu/emu/DeviceEmu.h"
#include "tests/support/PassObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// One row of the comparison table. The name only labels failures through SCOPED_TRACE; the other
// members steer Build.
struct Setting {
    int mode;          // GPU grating mode
    bool descan;
    bool plasmons;
    int flags;
    const char* name;
};

// Each test gets a fresh emulated device. The tests either call Build for the two-slice object or,
// as in the vacuum test, fill m_obj and create m_ms themselves.
class GpuPass : public testing::Test {
protected:
    void SetUp() override { kdevemu::Reset(); }
    void TearDown() override
    {
        // The engine goes first, so that it releases its device blocks while the emulation still
        // knows them. The reset then also drops any failure that a test has armed but not used up.
        m_ms.reset();
        kdevemu::Reset();
    }

    // Two distinct slices (three variants and one) of weak random phase gratings in a stack of six,
    // a plane every second slice, a full detector without mask and a ring with its mask.
    void Build(const Setting& s)
    {
        m_obj.code = CodeCPU | CodeGPU;
        m_obj.variants = {3, 1};
        m_obj.thickness = {0.4f, 0.25f};
        m_obj.stack = {0, 1, 0, 0, 1, 0};
        m_obj.period = 2;
        m_obj.flags = s.flags;
        m_ms = std::make_unique<QMultiSlice>();
        // The mode has to be chosen before the gratings are set up. Once they are in place the
        // setter returns 1, as the set-up tests check.
        m_ms->SetGPUPhaseGratingMode(s.mode);
        ASSERT_NO_FATAL_FAILURE(m_obj.Build(*m_ms, 2));
        // The set-up may switch to mode 1 by itself when the device lacks room for all gratings.
        // Without this check a mode 0 case could silently test mode 1.
        ASSERT_EQ(m_ms->GetGPUPhaseGratingMode(), s.mode);
        // A fixed start value gives the same gratings in every build, so a failure can be
        // repeated.
        uint32_t state = 12345u;
        for (size_t d = 0; d < m_obj.gratings.size(); ++d) {
            for (fcmplx& g : m_obj.gratings[d]) {
                // The unsigned product wraps modulo 2^32, which is well defined and part of the
                // generator.
                state = state * 1664525u + 1013904223u;
                // The upper 24 bits divided by 2^24 lie in [0, 1) and fit a float exactly, so the
                // phase lies in [0, 0.6) rad. For example, state >> 8 = 2^23 gives 0.3 rad. The
                // modulus stays 1: the gratings change phases and absorb nothing.
                g = std::polar(1.f, 0.6f * (float)(state >> 8) / (float)(1u << 24));
            }
            // The values were written after m_obj.Build had run, so they are handed over again. In
            // mode 0 the device holds its own copy and would otherwise keep the old gratings.
            ASSERT_EQ(m_ms->SetPhaseGratingData(m_obj.code, (int)d, m_obj.variants[d], m_obj.gratings[d].data()), 0);
        }
        m_ring.assign(m_obj.Points(), 0.f);
        m_mask.assign(m_obj.Points(), 0);
        int length = 0;
        ASSERT_EQ(m_ms->CalculateRingDetector(5.f, 40.f, 0.f, 360.f, 0.f, 0.f, "", m_ring.data(), length,
                                              m_mask.data(), 0),
                  0);
        // The ring must cover some points but not all of them. An empty list would read nothing,
        // and a full one would not tell the masked sum from the sum over the whole plane.
        ASSERT_GT(length, 0);
        ASSERT_LT(length, (int)m_obj.Points());
        ASSERT_EQ(m_ms->SetDetectorData(m_obj.code, 1, m_ring.data(), length, m_mask.data()), 0);
        m_ms->SetDescanFlag(s.descan);
        if (s.plasmons)
            m_ms->SetPlasmonMC(true, 0.5f, 3.f, 0.3f, 5); // shifts of about a pixel
        // A tilted, shifted, defocused probe, de-scanned by its tilt on both paths.
        ASSERT_EQ(m_ms->OffsetIncomingWave(CodeCPU | CodeGPU, 0.4f, -0.3f, 3.f, 0, 2, -1), 0);
        m_ms->SetDescanPixels(CodeCPU, 2, -1, 0);
        m_ms->SetDescanPixels(CodeGPU, 2, -1, 0);
    }

    // Copies n elements from the device to a host vector. A null pointer gives n zeros instead of
    // a crash; ExpectClose then fails on them, because it demands a CPU readout that is not all
    // zero.
    template <class T> std::vector<T> Device(const void* p, size_t n)
    {
        std::vector<T> host(n);
        if (p != nullptr) {
            EXPECT_EQ(kdev::Memcpy(host.data(), p, n * sizeof(T), kdev::CopyKind::DeviceToHost), 0);
        }
        return host;
    }

    // Compares with a tolerance relative to the largest CPU magnitude, so that weak points are not
    // held to their own rounding error. With a maximum of 0.5 each point may differ by 1e-5.
    static void ExpectClose(const float* cpu, const float* gpu, size_t n, const std::string& what)
    {
        float scale = 0.f;
        for (size_t i = 0; i < n; ++i)
            scale = std::max(scale, std::fabs(cpu[i]));
        // With a scale of 0 the tolerance would be 0 too, and two empty readouts would pass as
        // equal.
        ASSERT_GT(scale, 0.f) << what << ": nothing was read out";
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR(gpu[i], cpu[i], 2e-5f * scale) << what << " at " << i;
    }

    // Every output of the flags, plain and averaged, with the averaging weights.
    void ExpectGPUEqualsCPU(const std::string& when)
    {
        const int flags = m_ms->GetDetectorFlags();
        const size_t planes = (size_t)m_ms->GetNumDetPlanes();
        const size_t n = planes * m_obj.Points();
        if (flags & DetIntegrated) {
            // One channel per plane and detector. These GPU sums are already in host memory, so
            // they are compared without a device copy.
            const size_t c = planes * (size_t)m_ms->GetNumDetectors();
            ExpectClose(static_cast<const float*>(m_ms->GetReadout_h(DetIntegrated, 0, 0)),
                        m_ms->GetIntegratedChannelsGPU_h(), c, when + " integrated");
        }
        // The vector returned by Device is a temporary. It lives until the end of the full
        // expression, so its data pointer stays valid during the call of ExpectClose.
        for (int f : {DetImage, DetDiffraction, DetImageAvg, DetDiffractionAvg})
            if (flags & f)
                ExpectClose(static_cast<const float*>(m_ms->GetReadout_h(f, 0, 0)),
                            Device<float>(m_ms->GetReadout_d(f), n).data(), n, when + " flag " + std::to_string(f));
        // Complex outputs are compared as 2 * n floats, real and imaginary parts in turn. Both
        // complex types store them in that order.
        for (int f : {DetWaveReal, DetWaveFourier, DetWaveRealAvg, DetWaveFourierAvg})
            if (flags & f)
                ExpectClose(reinterpret_cast<const float*>(m_ms->GetReadout_h(f, 0, 0)),
                            reinterpret_cast<const float*>(Device<DevComplex>(m_ms->GetReadout_d(f), n).data()), 2 * n,
                            when + " flag " + std::to_string(f));
        // One kind stands for the image averages and one for the wave averages. The sink has
        // complex elements, so it is large enough for either. The start values -1 and -2 differ,
        // so a call that leaves its weight unwritten cannot look like a match.
        for (int kind : {DetImageAvg, DetWaveRealAvg}) {
            float wc = -1.f, wg = -2.f;
            std::vector<DevComplex> sink(n);
            m_ms->GetAvgResult(CodeCPU, kind, sink.data(), wc, 0);
            m_ms->GetAvgResult(CodeGPU, kind, sink.data(), wg, 0);
            // Exact equality is fair here: both paths add the same weights in the same order.
            EXPECT_EQ(wg, wc) << when << " weight of kind " << kind;
        }
    }

    // Declared before m_ms and therefore destroyed after it. In mode 1 the engine borrows the host
    // gratings held here instead of copying them.
    testsupport::PassObject m_obj;
    std::unique_ptr<QMultiSlice> m_ms;
    std::vector<float> m_ring;
    std::vector<int> m_mask;
};

TEST_F(GpuPass, EqualsTheCPUPassFromTheSameDraws)
{
    const int all = 0x1ff;
    const int plainOnly = DetIntegrated | DetImage | DetDiffraction;
    const int avgOnly = DetIntegrated | DetImageAvg | DetDiffractionAvg | DetWaveFourierAvg;
    const Setting settings[] = {
        {0, false, false, all, "mode 0"},
        {0, true, false, all, "mode 0, de-scan"},
        {1, false, false, all, "mode 1"},
        {1, true, false, all, "mode 1, de-scan"},
        {0, false, false, plainOnly, "mode 0, plain outputs"},
        {1, true, false, avgOnly, "mode 1, de-scan, averaged outputs"},
        {0, true, false, DetIntegrated, "mode 0, de-scan, integrating only"},
        {0, true, true, all, "mode 0, de-scan, plasmons"},
        {1, false, true, plainOnly, "mode 1, plasmons"},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        m_ms.reset();
        kdevemu::Reset();
        ASSERT_NO_FATAL_FAILURE(Build(s));
        // The generator belongs to the engine, so the pointer is fetched anew for each setting and
        // dies with the next reset of m_ms.
        QRng* rng = m_ms->GetRng();
        // Two passes of a job, then a new job: the plain outputs restart, the averaged keep summing.
        const struct {
            int accumulate;
            float weight;
            uint32_t seed;
        } passes[] = {{0, 0.7f, 11u}, {1, 0.3f, 12u}, {0, 1.f, 13u}};
        // After the three passes the plain outputs hold the last pass alone, with weight 1, while
        // the averages hold 0.7 + 0.3 + 1 = 2.
        for (const auto& p : passes) {
            rng->Seed(p.seed);
            ASSERT_EQ(m_ms->CPUMultislice(p.accumulate, p.weight, 0), 0);
            // The draw that follows the CPU pass shows where the pass left the generator. If the
            // GPU pass, started from the same seed, took more or fewer draws, its next number
            // would almost surely differ.
            const int nextCPU = rng->UniformInt();
            rng->Seed(p.seed);
            ASSERT_EQ(m_ms->GPUMultislice(0, p.accumulate, p.weight), 0);
            EXPECT_EQ(rng->UniformInt(), nextCPU) << "the passes drew differently";
            // An ASSERT inside the helper only leaves the helper. The wrapper ends this test as
            // well, so that later passes do not bury the first mismatch.
            ASSERT_NO_FATAL_FAILURE(ExpectGPUEqualsCPU("seed " + std::to_string(p.seed)));
        }
    }
}

TEST_F(GpuPass, PlasmonPassAllocatesNothingOnTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(Build({0, false, true, DetIntegrated | DetDiffraction, "mode 0, plasmons"}));
    // The baseline is taken after Build, so it holds everything the set-up allocated. A buffer
    // that a pass creates on first use and keeps would raise the counters just as a leak would.
    const int live = kdevemu::LiveAllocations();
    const uint64_t bytes = kdevemu::AllocatedBytes();
    for (uint32_t seed : {1u, 2u, 3u}) {
        m_ms->GetRng()->Seed(seed);
        ASSERT_EQ(m_ms->GPUMultislice(0, 0, 1.f), 0);
    }
    EXPECT_EQ(kdevemu::LiveAllocations(), live);
    EXPECT_EQ(kdevemu::AllocatedBytes(), bytes);
}

TEST_F(GpuPass, OtherDrawsGiveOtherVariants)
{
    // Guards the comparison above: the gratings' variants differ enough to show in the readouts.
    ASSERT_NO_FATAL_FAILURE(Build({0, false, false, DetIntegrated | DetDiffraction, "mode 0"}));
    const size_t n = (size_t)m_ms->GetNumDetPlanes() * m_obj.Points();
    std::vector<std::vector<float>> results;
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        m_ms->GetRng()->Seed(seed);
        ASSERT_EQ(m_ms->GPUMultislice(0, 0, 1.f), 0);
        results.push_back(Device<float>(m_ms->GetReadout_d(DetDiffraction), n));
    }
    // One differing run is enough. Slice 0 with its three variants stands at four of the six
    // positions, which gives 3^4 = 81 possible choices, so two seeds may still draw the same one.
    int differing = 0;
    for (size_t k = 1; k < results.size(); ++k)
        differing += results[k] != results[0];
    EXPECT_GT(differing, 0);
}

TEST_F(GpuPass, VacuumExitIntensityIsConserved)
{
    // An independent check: in vacuum the normalised probe keeps its intensity on every plane.
    m_obj.code = CodeGPU;
    m_obj.stack = {0, 0, 0, 0};
    m_obj.period = 1;
    m_obj.flags = DetIntegrated | DetImage;
    m_ms = std::make_unique<QMultiSlice>();
    ASSERT_NO_FATAL_FAILURE(m_obj.Build(*m_ms));
    // Shift, tilt and defocus move the probe or change its phases but not its total intensity, so
    // the expected sums below do not depend on these numbers.
    ASSERT_EQ(m_ms->OffsetIncomingWave(CodeGPU, 0.2f, 0.1f, 4.f, 0, 0, 0), 0);
    ASSERT_EQ(m_ms->GPUMultislice(0, 0, 2.f), 0);
    const size_t planes = (size_t)m_ms->GetNumDetPlanes();
    // Four slices with a plane after each, and one plane in front of the first slice.
    ASSERT_EQ(planes, 5u);
    const std::vector<float> img = Device<float>(m_ms->GetReadout_d(DetImage), planes * m_obj.Points());
    for (size_t p = 0; p < planes; ++p) {
        // With a single detector the channel index equals the plane index. The weight of 2 scales
        // the unit intensity to 2.
        EXPECT_NEAR(m_ms->GetIntegratedChannelsGPU_h()[p], 2.f, 2e-5f) << p;
        double sum = 0.0;
        for (size_t i = 0; i < m_obj.Points(); ++i)
            sum += img[p * m_obj.Points() + i];
        // The inverse transform is not normalised, so by Parseval's theorem the image sums to the
        // number of points times the diffraction sum: weight 2 gives 2 * Points(). The sum runs in
        // double to keep rounding of many small terms out of the test.
        EXPECT_NEAR(sum, 2.0 * (double)m_obj.Points(), 1e-4 * (double)m_obj.Points()) << p;
    }
}

TEST_F(GpuPass, FailuresEndThePassWithTheirStage)
{
    // The given device call succeeds skip times and then fails once with code. The pass has to
    // return expected and write message to stderr.
    struct Case {
        const char* name;
        int mode;
        kdevemu::Call call;
        int skip;
        int code;
        int expected;
        const char* message;
    };
    // Integrating detectors and diffraction only, no de-scan: the device calls of a pass come in a
    // known order (a memset per plain output, one copy in, two transforms and, in mode 1, one grating
    // copy per slice).
    const Case cases[] = {
        {"clearing the outputs", 0, kdevemu::Call::Memset, 0, kdev::ErrorInvalidValue, 3,
         "(ClearDetMem_d): Failed to reset memory m_d_det_dif"},
        {"copying the wave in", 0, kdevemu::Call::Memcpy, 0, kdev::ErrorInvalidValue, 4,
         "(QFFTCUDAcore::SetDataC_d): Failed to copy from device to device"},
        {"forward transform of the third slice", 0, kdevemu::Call::FftExec, 5, kdev::FftExecFailed, 502,
         "Error(QFFTCUDAcore::FT): Forward transformation failed, code: 6"},
        {"inverse transform of the first slice", 0, kdevemu::Call::FftExec, 0, kdev::FftExecFailed, 202,
         "Error(QFFTCUDAcore::IFT): Inverse transformation failed, code: 6"},
        {"grating copy of the second slice", 1, kdevemu::Call::Memcpy, 2, kdev::ErrorInvalidValue, 404,
         "(SetPhaseGratingData): Failed to copy phase grating data to GPU devices"},
        {"reduction buffer of the first detector", 0, kdevemu::Call::HostAlloc, 0, kdev::ErrorMemoryAllocation, 108,
         "(DotProduct_d): Failed to summ array on device (ArrayOpFDot)"},
        {"diffraction kernel", 0, kdevemu::Call::Launch, 2, kdev::ErrorInvalidValue, 104,
         "(ReadoutDifDet_d): Failed to integrate diffraction pattern on device"},
        {"transmission kernel", 0, kdevemu::Call::Launch, 3, kdev::ErrorInvalidValue, 406,
         "(QFFTCUDAcore): Failed to multiply complex arrays on device"},
    };
    // The skip counts follow from the call order. Transforms come in pairs, inverse then forward,
    // so the forward one of the third slice is number 2 * 2 + 1 = 5. In mode 1 copy 0 is the wave
    // and copy 1 the first grating, so 2 is the second grating. The hundreds of a code name the
    // step and not the slice: 404 arises in the second slice and 406 in the first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_ms.reset();
        kdevemu::Reset();
        // The flags are part of the case table: a further plain output would add a memset, and
        // other readouts would shift the launch counts.
        ASSERT_NO_FATAL_FAILURE(Build({c.mode, false, false, DetIntegrated | DetDiffraction, ""}));
        ASSERT_EQ(m_ms->GPUMultislice(0, 0, 1.f), 0);
        // The reductions allocate their buffer again on first use.
        ArrayOpReleaseReducers();
        // Armed directly before the pass, so that skip counts from the first device call of this
        // pass and not from those of the set-up.
        kdevemu::FailAfter(c.call, c.skip, c.code);
        CaptureStderr();
        EXPECT_EQ(m_ms->GPUMultislice(0, 0, 1.f), c.expected);
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Nothing stays pending: the next pass succeeds.
        EXPECT_EQ(m_ms->GPUMultislice(0, 0, 1.f), 0);
    }
}

TEST_F(GpuPass, EarlyCodesAndNoEffectReadouts)
{
    QMultiSlice fresh;
    EXPECT_EQ(fresh.GPUMultislice(0, 0, 1.f), 1);
    EXPECT_EQ(fresh.ReadoutDifDet_d(0, 1.f), 0);
    EXPECT_EQ(fresh.ReadoutImgDet_d(0, 1.f), 0);
    EXPECT_EQ(fresh.ClearDetMem_d(), 0);
    EXPECT_EQ(fresh.GetPhaseGrating_d(0, nullptr), nullptr);
    EXPECT_EQ(fresh.GetPropagator_d(0), nullptr);

    ASSERT_NO_FATAL_FAILURE(Build({0, false, false, 0x1ff, ""}));
    const int nobj = m_ms->GetNumObjSlices();
    // Readout positions run from 0 to nobj inclusive, because the exit plane lies behind the last
    // slice. The first invalid one is therefore nobj + 1.
    for (int j : {-1, nobj + 1})
        EXPECT_EQ(m_ms->ReadoutDifDet_d(j, 1.f), 1) << j;
    // Position 1 lies between planes: nothing is read.
    for (int j : {-1, 1, nobj + 1})
        EXPECT_EQ(m_ms->ReadoutImgDet_d(j, 1.f), 0) << j;
    // Position nobj is a valid readout plane but has no slice behind it, hence neither grating nor
    // propagator.
    EXPECT_EQ(m_ms->GetPhaseGrating_d(nobj, nullptr), nullptr);
    EXPECT_EQ(m_ms->GetPropagator_d(nobj), nullptr);
    EXPECT_EQ(m_ms->MaskedDotProduct_d(nullptr, static_cast<const float*>(nullptr), nullptr, 0), 0.f);
    EXPECT_EQ(m_ms->DotProduct_d(static_cast<const DevComplex*>(nullptr), nullptr, 0), 0.f);
    int error = 0;
    // A sum of 0 is also a valid result, so the failure for a null array of nonzero length can
    // only be seen in the error argument.
    EXPECT_EQ(m_ms->DotProduct_d(static_cast<const float*>(nullptr), nullptr, 4, &error), 0.f);
    EXPECT_NE(error, 0);

    // A slice without propagator ends the pass in the propagator step of its first position.
    const int prop[] = {0, -1};
    // Distinct slice 0 keeps propagator 0, while slice 1 gets none. The new set-up needs its data
    // again. Slice 1 first stands at position 1, so the pass completes position 0 before it stops.
    ASSERT_EQ(m_ms->PropagatorSetup(CodeGPU, 1, prop), 0);
    ASSERT_EQ(m_ms->SetPropagatorData(CodeGPU, 0, m_obj.propagators[0].data()), 0);
    EXPECT_EQ(m_ms->GPUMultislice(0, 0, 1.f), 602);
}

TEST_F(GpuPass, GratingsAtTheirPositionsInBothModes)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        m_ms.reset();
        kdevemu::Reset();
        ASSERT_NO_FATAL_FAILURE(Build({mode, false, false, DetIntegrated, ""}));
        // One variant per position. Positions 1 and 4 hold slice 1, which has a single variant, so
        // only 0 is valid there; the other positions go through all three variants of slice 0.
        const int table[] = {2, 0, 1, 0, 0, 2};
        for (int j = 0; j < (int)m_obj.stack.size(); ++j) {
            const DevComplex* g = m_ms->GetPhaseGrating_d(j, table);
            ASSERT_NE(g, nullptr);
            // Read before the next position is asked for: in mode 1 the device has room for one
            // grating, and the next call overwrites it.
            const std::vector<DevComplex> got = Device<DevComplex>(g, m_obj.Points());
            // The variants of a slice lie one after the other, so variant 2 at position 0 starts
            // at 2 * Points(). The values are only copied, never computed, so they must match
            // exactly.
            const fcmplx* want = m_obj.gratings[(size_t)m_obj.stack[(size_t)j]].data() + (size_t)table[j] * m_obj.Points();
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(std::complex<float>(got[i].re, got[i].im), want[i]) << j << " " << i;
            const std::vector<DevComplex> prop = Device<DevComplex>(m_ms->GetPropagator_d(j), m_obj.Points());
            const fcmplx* pw = m_obj.propagators[(size_t)m_obj.stack[(size_t)j]].data();
            for (size_t i = 0; i < prop.size(); ++i)
                ASSERT_EQ(std::complex<float>(prop[i].re, prop[i].im), pw[i]) << j << " " << i;
        }
        // A variant outside the slice's count has no grating.
        const int bad[] = {3, 0, 0, 0, 0, 0};
        // The three variants of slice 0 are numbered 0 to 2, so 3 is the first invalid index.
        EXPECT_EQ(m_ms->GetPhaseGrating_d(0, bad), nullptr);
    }
}

} // namespace
