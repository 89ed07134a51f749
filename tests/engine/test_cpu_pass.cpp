// The CPU multislice pass: conservation and free propagation in vacuum against closed forms, the
// readout planes, accumulate semantics, the choice of slice variants, failure codes, and the
// float sums and dot products of the detector integrals.
#include "engine/FloatSum.h"
#include "engine/MultiSlice.h"
#include "tests/support/PassObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

namespace {

using testsupport::PassObject;

// The running sum is a double, so that adding many floats does not itself use up the 1e-5
// tolerances of the callers. It returns 0 for n = 0.
double Sum(const float* v, size_t n)
{
    double s = 0.0;
    for (size_t i = 0; i < n; ++i)
        s += v[i];
    return s;
}

TEST(CPUPass, VacuumConservesIntensityOnEveryPlane)
{
    PassObject obj;
    obj.stack = {0, 0, 0, 0, 0};
    obj.period = 2;
    obj.flags = DetIntegrated | DetImage | DetDiffraction;
    QMultiSlice ms;
    ASSERT_NO_FATAL_FAILURE(obj.Build(ms, 2));
    // The second detector is a full disc from the ring calculator, registered with its mask.
    std::vector<float> disc(obj.Points());
    std::vector<int> mask(obj.Points());
    int length = 0;
    // The ring from 0 to 1000 mrad over all azimuths is wide enough to hold every pixel of the
    // grid, which the length check confirms. Its integral is therefore the whole intensity of the
    // plane.
    ASSERT_EQ(ms.CalculateRingDetector(0.f, 1000.f, 0.f, 360.f, 0.f, 0.f, "", disc.data(), length, mask.data(), 0), 0);
    ASSERT_EQ(length, (int)obj.Points());
    ASSERT_EQ(ms.SetDetectorData(CodeCPU, 1, disc.data(), length, mask.data()), 0);
    // The offset changes only phases of the incoming wave, so the sums below still expect a norm
    // of 1.
    ASSERT_EQ(ms.OffsetIncomingWave(CodeCPU, 0.3f, -0.2f, 5.f, 0, 0, 0), 0);
    ASSERT_EQ(ms.CPUMultislice(0, 1.f, 0), 0);

    const size_t planes = (size_t)ms.GetNumDetPlanes();
    ASSERT_EQ(planes, 4u); // positions 0, 2, 4 and the exit 5
    // All planes lie end to end in one buffer. Plane p has its two channels at p * 2 and p * 2 +
    // 1, and its images start at p * Points().
    std::vector<float> channels(planes * 2), img(planes * obj.Points()), dif(planes * obj.Points());
    ASSERT_EQ(ms.GetResult(CodeCPU, DetIntegrated, channels.data(), 0), 0);
    ASSERT_EQ(ms.GetResult(CodeCPU, DetImage, img.data(), 0), 0);
    ASSERT_EQ(ms.GetResult(CodeCPU, DetDiffraction, dif.data(), 0), 0);
    for (size_t p = 0; p < planes; ++p) {
        EXPECT_NEAR(Sum(dif.data() + p * obj.Points(), obj.Points()), 1.0, 1e-5) << p;
        // The step to real space carries no 1/Points factor. A wave whose diffraction intensities
        // sum to 1 thus has image intensities that sum to Points(), or to 1 per pixel on average.
        EXPECT_NEAR(Sum(img.data() + p * obj.Points(), obj.Points()), (double)obj.Points(), 1e-5 * obj.Points()) << p;
        EXPECT_NEAR(channels[p * 2], 1.f, 1e-5f) << p;
        EXPECT_NEAR(channels[p * 2 + 1], 1.f, 1e-5f) << p;
    }
}

TEST(CPUPass, VacuumPropagationIsDefocus)
{
    PassObject obj;
    obj.nx = obj.ny = 32;
    obj.ax = obj.ay = 1.f;      // band limit 2/3 * 16 /nm
    // The radius also has to stay below the band limit, 10 against 2/3 * 16 = 10.67 /nm. Otherwise
    // the limit would cut pixels of the disc, and the amplitude check at the end of the loop would
    // fail.
    obj.discRadius = 10.f;      // large angles, so that the non-paraxial term shows
    const int nobj = 6;
    const float dz = 2.f;
    obj.stack.assign(nobj, 0);
    obj.thickness = {dz};
    obj.period = 0;
    obj.flags = DetWaveFourier;
    QMultiSlice ms;
    ASSERT_NO_FATAL_FAILURE(obj.Build(ms, 0));
    ASSERT_EQ(ms.GetNumDetPlanes(), 1);
    ASSERT_EQ(ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, 0, 0), 0);
    ASSERT_EQ(ms.CPUMultislice(0, 1.f, 0), 0);
    const auto* exit = static_cast<const fcmplx*>(ms.GetReadout_h(DetWaveFourier, 0, 0));
    ASSERT_NE(exit, nullptr);

    const double lambda = ms.GetWavelength();
    double worstExact = 0.0, worstParaxial = 0.0;
    for (int y = 0; y < obj.ny; ++y)
        for (int x = 0; x < obj.nx; ++x) {
            const size_t p = (size_t)y * obj.nx + x;
            // Pixels outside the disc have no amplitude and so no phase, and the quotient below
            // would divide by zero.
            if (std::abs(obj.incident[p]) == 0.f)
                continue;
            const double k2 = (double)obj.Kx(x) * obj.Kx(x) + (double)obj.Ky(y) * obj.Ky(y);
            // A plane wave of wave vector (kx, ky, kz) with |k| = 1/lambda falls behind the one along the beam by
            // 2 pi t (1/lambda - kz) over the thickness t, whatever the slicing.
            const double kz = std::sqrt(1.0 / (lambda * lambda) - k2);
            // k2 / (1/lambda + kz) equals 1/lambda - kz, because (1/lambda)^2 - kz^2 = k2. This
            // form avoids subtracting two large, nearly equal numbers, which would lose digits at
            // small angles.
            const double exact = 2.0 * M_PI * nobj * dz * (k2 / (1.0 / lambda + kz));
            const double paraxial = M_PI * lambda * nobj * dz * k2;
            // Phase actually picked up, relative to the incident wave.
            const double got = -std::arg(std::complex<double>(exit[p]) / std::complex<double>(obj.incident[p]));
            // The remainder brings the difference into -pi to pi, so whole turns accumulated over
            // the 12 nm do not count as an error.
            const double dExact = std::remainder(got - exact, 2.0 * M_PI);
            const double dPar = std::remainder(got - paraxial, 2.0 * M_PI);
            worstExact = std::max(worstExact, std::fabs(dExact));
            // Fourth order of the path difference: 2 pi t lambda^3 k^4 / 8 for t = nobj dz.
            const double fourth = 2.0 * M_PI * nobj * dz * std::pow(lambda, 3) * k2 * k2 / 8.0;
            // The factor 1.2 leaves room for the orders beyond the fourth, and 1e-4 covers float
            // rounding near the beam axis, where the fourth-order term vanishes.
            ASSERT_LE(std::fabs(dPar), 1.2 * fourth + 1e-4) << x << ", " << y;
            worstParaxial = std::max(worstParaxial, std::fabs(dPar));
            EXPECT_NEAR(std::abs(exit[p]), std::abs(obj.incident[p]), 1e-5f);
        }
    EXPECT_LT(worstExact, 1e-4);
    // Without this check the test could not tell the two propagators apart if the angles or the
    // thickness were made too small.
    EXPECT_GT(worstParaxial, 10.0 * worstExact); // the exact propagator is not the paraxial one
}

TEST(CPUPass, TiltedProbeDescannedOnEmptyStack)
{
    PassObject obj;
    // With no slices nothing is multiplied or propagated, so only the tilt and its reversal act on
    // the wave.
    obj.stack.clear();
    obj.flags = DetDiffraction | DetIntegrated;
    QMultiSlice ms;
    ASSERT_NO_FATAL_FAILURE(obj.Build(ms));
    ms.SetDescanFlag(true);
    ASSERT_EQ(ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, 4, -3), 0);
    // The descan takes the same pixel offsets as the tilt, (4, -3). The pattern has to land back
    // on the pixels of the untilted wave.
    ms.SetDescanPixels(CodeCPU, 4, -3, 0);
    ASSERT_EQ(ms.CPUMultislice(0, 1.f, 0), 0);
    const auto* dif = static_cast<const float*>(ms.GetReadout_h(DetDiffraction, 0, 0));
    for (size_t p = 0; p < obj.Points(); ++p)
        ASSERT_EQ(dif[p], std::norm(obj.incident[p])) << p;
}

TEST(CPUPass, AccumulateAddsAndAveragesKeepSumming)
{
    PassObject obj;
    obj.flags = DetIntegrated | DetDiffraction | DetDiffractionAvg;
    QMultiSlice ms;
    ASSERT_NO_FATAL_FAILURE(obj.Build(ms));
    ASSERT_EQ(ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, 0, 0), 0);
    struct Step {
        int accumulate;
        float weight;
        float plain, averaged;
    };
    // The pointers are fetched once, before the first pass, so the test also requires that the
    // buffers stay in place from pass to pass.
    const auto* channel = static_cast<const float*>(ms.GetReadout_h(DetIntegrated, 0, 0));
    const auto* avg = static_cast<const float*>(ms.GetReadout_h(DetDiffractionAvg, 0, 0));
    // The plain signal restarts when accumulate is 0, while the averages and their weight go on
    // adding. Weights 1, 2 and 0.5 give 1, 1 + 2 = 3, then 0.5 for the plain signal, but 1, 3 and
    // 3.5 for the averaged one.
    for (const Step s : {Step{0, 1.f, 1.f, 1.f}, Step{1, 2.f, 3.f, 3.f}, Step{0, 0.5f, 0.5f, 3.5f}}) {
        ASSERT_EQ(ms.CPUMultislice(s.accumulate, s.weight, 0), 0);
        EXPECT_NEAR(channel[0], s.plain, 1e-5f);
        EXPECT_NEAR(Sum(avg, obj.Points()), s.averaged, 1e-5);
        // The weights 1, 3 and 3.5 are exact in float, so no tolerance is needed here.
        EXPECT_EQ(*ms.GetAverageWeight_h(false, 0), s.averaged);
    }
}

TEST(CPUPass, PeriodZeroReadsOnlyTheExitPlane)
{
    PassObject obj;
    obj.period = 0;
    obj.flags = DetIntegrated | DetImage;
    obj.stack = {0, 0, 0, 0};
    QMultiSlice ms;
    ASSERT_NO_FATAL_FAILURE(obj.Build(ms));
    ASSERT_EQ(ms.GetNumDetPlanes(), 1);
    ASSERT_EQ(ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, 0, 0), 0);
    ASSERT_EQ(ms.CPUMultislice(0, 1.f, 0), 0);
    // One readout of a norm of 1, not one per slice.
    EXPECT_NEAR(*static_cast<const float*>(ms.GetReadout_h(DetIntegrated, 0, 0)), 1.f, 1e-5f);
    const auto* img = static_cast<const float*>(ms.GetReadout_h(DetImage, 0, 0));
    EXPECT_NEAR(Sum(img, obj.Points()), (double)obj.Points(), 1e-5 * obj.Points());
    // The core ends in real space: the image is |psi(r)|^2 of its content.
    std::vector<float> pow(obj.Points());
    ASSERT_EQ(ms.GetCoreCPU(0)->GetDataPow(pow.data()), 0);
    for (size_t p = 0; p < pow.size(); ++p)
        ASSERT_EQ(img[p], pow[p]);
}

TEST(CPUPass, FailureCodesCarryTheirStage)
{
    {
        PassObject obj;
        obj.variants = {1, 1};
        obj.thickness = {0.5f, 0.5f};
        obj.stack = {0, 1, 0};
        QMultiSlice ms;
        ASSERT_NO_FATAL_FAILURE(obj.Build(ms));
        // Slice 1 loses its propagator: the second position fails in the propagator step.
        const int prop[] = {0, -1};
        ASSERT_EQ(ms.PropagatorSetup(CodeCPU, 1, prop), 0);
        // Propagator 0 is supplied again after the new set-up, so that position 0 can pass and the
        // failure belongs to slice 1.
        ASSERT_EQ(ms.SetPropagatorData(CodeCPU, 0, obj.propagators[0].data()), 0);
        ASSERT_EQ(ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, 0, 0), 0);
        EXPECT_EQ(ms.CPUMultislice(0, 1.f, 0), 602);
        // The last argument has to name an existing core. Indices 1 and -1 lie just outside on
        // either side of 0, and both give the code that the engine without any set-up gives below.
        EXPECT_EQ(ms.CPUMultislice(0, 1.f, 1), 1);
        EXPECT_EQ(ms.CPUMultislice(0, 1.f, -1), 1);
    }
    {
        PassObject obj;
        QMultiSlice ms;
        ASSERT_NO_FATAL_FAILURE(obj.Build(ms));
        // A fresh grating set-up of the same shape leaves the slice without grating data.
        const int variants[] = {1};
        ASSERT_EQ(ms.PhaseGratingSetup(CodeCPU, obj.nx, obj.ny, 1, 1, variants), 0);
        EXPECT_EQ(ms.CPUMultislice(0, 1.f, 0), 402);
    }
    QMultiSlice empty;
    EXPECT_EQ(empty.CPUMultislice(0, 1.f, 0), 1);
}

TEST(CPUPass, SmallerGratingIsRepeatedByShape)
{
    // A 4 x 16 grating on a 16 x 4 grid has as many elements as the grid but not its shape.
    PassObject obj;
    obj.nx = 16;
    obj.ny = 4;
    obj.ay = 0.5f;
    obj.discRadius = 0.6f;
    obj.stack = {0};
    obj.flags = DetWaveReal;
    obj.period = 0;
    QMultiSlice ms;
    ms.SetHighTension(obj.kV);
    ms.SetGridSize(obj.nx, obj.ny);
    ms.SetSupercellSize(obj.ax, obj.ay, 1.f);
    const int variants[] = {1};
    ASSERT_EQ(ms.PhaseGratingSetup(CodeCPU, 4, 16, 1, 1, variants), 0);
    std::vector<fcmplx> grating(64);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 4; ++x)
            grating[(size_t)y * 4 + x] = std::polar(1.f, 0.1f * (float)(x + 4 * y));
    ASSERT_EQ(ms.SetPhaseGratingData(CodeCPU, 0, 1, grating.data()), 0);
    const int ids[] = {0};
    ASSERT_EQ(ms.ObjectSliceSetup(1, ids), 0);
    const int prop[] = {0};
    ASSERT_EQ(ms.PropagatorSetup(CodeCPU, 1, prop), 0);
    // The propagator carries the factor 1/Points, here 1/64, which undoes the scaling of a forward
    // and an inverse transform. It passes all frequencies, so the grating comes out unfiltered.
    std::vector<fcmplx> unit(obj.Points(), fcmplx(1.f / (float)obj.Points(), 0.f));
    ASSERT_EQ(ms.SetPropagatorData(CodeCPU, 0, unit.data()), 0);
    ASSERT_EQ(ms.DetectorSetup(CodeCPU, 0, 0, DetWaveReal, 1), 0);
    ASSERT_EQ(ms.InitCore(CodeCPU, 1), 0);
    // A plane wave (only k = 0) is 1 everywhere in real space; the exit wave is the grating itself.
    std::vector<fcmplx> plane(obj.Points());
    plane[0] = fcmplx(1.f, 0.f);
    ASSERT_EQ(ms.SetIncomingWaveCPU(plane.data(), 0), 0);
    ASSERT_EQ(ms.CPUMultislice(0, 1.f, 0), 0);
    const auto* exit = static_cast<const fcmplx*>(ms.GetReadout_h(DetWaveReal, 0, 0));
    for (int y = 0; y < obj.ny; ++y)
        for (int x = 0; x < obj.nx; ++x) {
            // The grating repeats by row and column, not by running index. Pixel x = 5, y = 2
            // takes element 2 * 4 + 1 = 9 with phase 0.9, whereas the running index 2 * 16 + 5 =
            // 37 would give 3.7.
            const fcmplx g = grating[(size_t)(y % 16) * 4 + (x % 4)];
            ASSERT_NEAR(exit[(size_t)y * obj.nx + x].real(), g.real(), 1e-5f) << x << ", " << y;
            ASSERT_NEAR(exit[(size_t)y * obj.nx + x].imag(), g.imag(), 1e-5f) << x << ", " << y;
        }
}

TEST(SliceVariants, CyclesWithoutRepeats)
{
    for (uint32_t seed : {1u, 7u, 12345u, 99u}) {
        PassObject obj;
        obj.variants = {3, 1};
        obj.thickness = {0.5f, 0.5f};
        obj.stack = {0, 1, 0, 0, 1, 0, 0, 0, 1, 0};
        QMultiSlice ms;
        ASSERT_NO_FATAL_FAILURE(obj.Build(ms));
        ms.GetRng()->Seed(seed);
        std::vector<int> table(obj.stack.size(), -1);
        ASSERT_EQ(ms.ChooseSliceVariants(table.data()), 0);
        // Collects the choices for slice 0 in stack order. Cycles are counted per slice type, so a
        // slice 1 in between must not interrupt them.
        std::vector<int> three;
        for (size_t j = 0; j < table.size(); ++j) {
            if (obj.stack[j] == 1)
                EXPECT_EQ(table[j], 0);
            else
                three.push_back(table[j]);
        }
        // Slice 0 stands at positions 0, 2, 3, 5, 6, 7 and 9. That makes two full cycles of three
        // variants and the first draw of a third.
        ASSERT_EQ(three.size(), 7u);
        for (int cycle = 0; cycle < 2; ++cycle) {
            std::vector<int> sorted(three.begin() + 3 * cycle, three.begin() + 3 * cycle + 3);
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2})) << seed;
        }
        // Indices 2 and 3, like 5 and 6, straddle the border of two cycles. A new cycle must not
        // begin with the variant that ended the last one.
        EXPECT_NE(three[3], three[2]) << seed;
        EXPECT_NE(three[6], three[5]) << seed;
    }
}

TEST(SliceVariants, SingleVariantDrawsNothing)
{
    PassObject obj;
    obj.stack = {0, 0, 0, 0};
    QMultiSlice ms;
    ASSERT_NO_FATAL_FAILURE(obj.Build(ms));
    ms.GetRng()->Seed(5);
    std::vector<int> table(4, -1);
    ASSERT_EQ(ms.ChooseSliceVariants(table.data()), 0);
    EXPECT_EQ(table, std::vector<int>(4, 0));
    QRng reference(5);
    // A second generator with the same seed gives the same first number only if the choice above
    // has drawn nothing. Needless draws would shift the random sequence for everything that
    // follows.
    EXPECT_EQ(ms.GetRng()->UniformInt(), reference.UniformInt());
    // A missing table gives 1, and a valid table on an engine without set-up gives 2.
    EXPECT_EQ(ms.ChooseSliceVariants(nullptr), 1);
    QMultiSlice empty;
    EXPECT_EQ(empty.ChooseSliceVariants(table.data()), 2);
}

TEST(SliceVariants, PassUsesTheVariantsOfItsChoice)
{
    // Two variants that differ by a constant phase: the exit wave tells which were used.
    PassObject obj;
    obj.variants = {2};
    obj.stack = {0, 0, 0, 0};
    obj.flags = DetWaveFourier;
    obj.period = 0;
    QMultiSlice ms;
    ASSERT_NO_FATAL_FAILURE(obj.Build(ms, 0));
    // Variant 1 starts Points() elements into the data. It is rewritten after Build without being
    // handed over again, so the test relies on the engine reading the object's own memory, which
    // has to outlive the engine.
    std::fill(obj.gratings[0].begin() + (long)obj.Points(), obj.gratings[0].end(), std::polar(1.f, 0.5f));
    ASSERT_EQ(ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, 0, 0), 0);
    ms.GetRng()->Seed(3);
    ASSERT_EQ(ms.CPUMultislice(0, 1.f, 0), 0);
    // Each cycle of two uses variant 1 once: twice in four positions, a phase of 1.
    const auto* exit = static_cast<const fcmplx*>(ms.GetReadout_h(DetWaveFourier, 0, 0));
    std::vector<fcmplx> vacuum(obj.Points());
    {
        PassObject v = obj;
        v.variants = {1};
        QMultiSlice ref;
        ASSERT_NO_FATAL_FAILURE(v.Build(ref, 0));
        ASSERT_EQ(ref.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, 0, 0), 0);
        ASSERT_EQ(ref.CPUMultislice(0, 1.f, 0), 0);
        const auto* e = static_cast<const fcmplx*>(ref.GetReadout_h(DetWaveFourier, 0, 0));
        // The wave is copied out because its memory belongs to ref, which ends with this block.
        vacuum.assign(e, e + obj.Points());
    }
    for (size_t p = 0; p < obj.Points(); ++p) {
        // A constant phase commutes with propagation, so it does not matter at which positions
        // variant 1 was used. Two uses turn the whole wave by 0.5 + 0.5 = 1 rad.
        const std::complex<double> expected = std::complex<double>(vacuum[p]) * std::polar(1.0, 1.0);
        ASSERT_NEAR(exit[p].real(), expected.real(), 1e-5) << p;
        ASSERT_NEAR(exit[p].imag(), expected.imag(), 1e-5) << p;
    }
}

TEST(FloatSums, ExactOnIntegerValuedFloatsOfEveryLength)
{
    const uint64_t kMax = 13000;
    std::vector<float> x(kMax);
    // The values run from -5 to 7 and add up to 13 over each 13 elements. All partial sums are
    // small integers that float holds exactly, so any order of additions must give the same
    // result.
    for (uint64_t k = 0; k < kMax; ++k)
        x[k] = (float)((int)(k % 13) - 5);
    int64_t expected = 0;
    for (uint64_t n = 0; n <= kMax; ++n) {
        // The preset shows whether the result is written at all: for n = 0 it has to become 0.
        float fast = -1.f;
        FloatSumFast(x.data(), n, fast);
        ASSERT_EQ(fast, (float)expected) << n;
        if (n <= 40) {
            float block = -1.f;
            FloatSumBlock(x.data(), n, block);
            ASSERT_EQ(block, (float)expected) << n;
        }
        if (n % 97 == 0 || n < 70) {
            // The pairwise sum works on its own copy, so x stays intact for the other calls.
            // Copying at every length would be slow, hence only the short lengths and the
            // multiples of 97.
            std::vector<float> scratch(x.begin(), x.begin() + (long)n);
            float pairwise = -1.f;
            FloatSumPairwise(scratch.data(), n, pairwise);
            ASSERT_EQ(pairwise, (float)expected) << n;
        }
        // The last round has n = kMax, where x[n] would lie beyond the end.
        if (n < kMax)
            expected += (int64_t)x[n];
    }
    std::vector<float> ones(4097, 1.f);
    float s = 0.f;
    FloatSumFast(ones.data(), ones.size(), s);
    EXPECT_EQ(s, 4097.f);
}

TEST(FloatSums, TenMillionTenthsStayNearAMillion)
{
    std::vector<float> x(10000000, 0.1f);
    float s = 0.f;
    FloatSumFast(x.data(), x.size(), s);
    // The reference uses the float nearest to 0.1, which is slightly larger than 0.1. Ten million
    // of them give about 1000000.015, not 1000000.
    const double exact = 1e7 * (double)0.1f;
    EXPECT_NEAR(s, exact, 4.0 * 0.0625); // four float steps at 1e6
}

TEST(DotProducts, PairsAndMasksReadOnlyTheirTerms)
{
    // Exactly n elements each: a read beyond them shows under the address sanitizer.
    const std::vector<float> a{1.f, 2.f, 3.f, 4.f, 5.f};
    const std::vector<float> b{2.f, -1.f, 0.5f, 3.f, -2.f};
    struct Case {
        uint64_t n;
        float expected;
    };
    // The products are 2, -2, 1.5, 12 and -10, so the first one sums to 2, the first two to 0 and
    // all five to 3.5. A length of 0 gives 0.
    for (const Case c : {Case{0, 0.f}, Case{1, 2.f}, Case{2, 0.f}, Case{5, 3.5f}}) {
        std::vector<float> aa(a.begin(), a.begin() + (long)c.n), bb(b.begin(), b.begin() + (long)c.n);
        EXPECT_EQ(QMultiSlice::DotProduct_h(aa.data(), bb.data(), c.n), c.expected) << c.n;
    }
    const std::vector<int> mask{4, 0, 3};
    // Each mask entry indexes both arrays, in any order: 5 * -2, 1 * 2 and 4 * 3. The length
    // counts mask entries, not array elements, so a length of 2 leaves out the last product and
    // gives -8.
    EXPECT_EQ(QMultiSlice::MaskedDotProduct_h(mask.data(), a.data(), b.data(), 3), -10.f + 2.f + 12.f);
    EXPECT_EQ(QMultiSlice::MaskedDotProduct_h(mask.data(), a.data(), b.data(), 2), -8.f);
    std::vector<float> big(100001, 1.f);
    // The odd length leaves a remainder for any even block size, and 100001 is still exact in
    // float.
    EXPECT_EQ(QMultiSlice::DotProduct_h(big.data(), big.data(), big.size()), 100001.f);
}

} // namespace
