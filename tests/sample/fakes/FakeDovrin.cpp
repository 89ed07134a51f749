// A small stand-in for the slice library, built in several variants (see ../CMakeLists.txt):
//   FAKE_NAMES 0 exports "TS_NAME", 1 "ts_name", 2 "_ts_name";
//   FAKE_MISSING_EXPORT leaves TS_SETDETSENSPROFILE out (one in the middle of the bind order);
//   FAKE_OPTIONAL 0 leaves out TS_CSINIT, TS_INIT, TS_CSUNINIT, TS_UNINIT and TS_SEEDRAND.
// It does what the shared FakeRecord says and notes what it was asked. Nothing here may keep the file
// loaded after dlclose, so the fake holds no state of its own.
#include "FakeRecord.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <limits>
#include <thread>

#if FAKE_NAMES == 0
// Makes the literal that __asm__ uses as the exact symbol name, with no C++ mangling. For TS_INIT
// and ts_init this gives "TS_INIT".
#define FAKE_SYMBOL(upper, lower) #upper
#elif FAKE_NAMES == 1
// The same pair gives "ts_init" here.
#define FAKE_SYMBOL(upper, lower) #lower
#else
// The two adjacent literals join, so the pair gives "_ts_init".
#define FAKE_SYMBOL(upper, lower) "_" #lower
#endif

// Declares an exported function under the variant's symbol name.
#define FAKE_EXPORT(upper, lower, params)                                                                   \
    extern "C" __attribute__((visibility("default"))) void fake_##lower params __asm__(FAKE_SYMBOL(upper, lower)); \
    extern "C" void fake_##lower params

// Exports the program binds but never calls.
#define FAKE_UNUSED(upper, lower)                                                                           \
    FAKE_EXPORT(upper, lower, (int* err)) { *err = 8; }

namespace {

FakeRecord& R() { return TheFakeRecord(); }

} // namespace

#if FAKE_OPTIONAL
FAKE_EXPORT(TS_CSINIT, ts_csinit, (int* err))
{
    // Counted before the outcome is set, so an attempt that is told to fail is seen as well.
    ++R().csInitCalls;
    *err = R().csInitError;
}
// Reports through an ok flag, where 1 means success, unlike the err exports, where 0 does. The
// data calls below use the same flag.
FAKE_EXPORT(TS_INIT, ts_init, (const unsigned* threads, int* ok))
{
    ++R().initCalls;
    R().initThreads = *threads;
    *ok = R().initOk;
}
FAKE_EXPORT(TS_CSUNINIT, ts_csuninit, (int* err))
{
    ++R().csUninitCalls;
    *err = 0;
}
FAKE_EXPORT(TS_UNINIT, ts_uninit, (int* err))
{
    ++R().uninitCalls;
    *err = 0;
}
FAKE_EXPORT(TS_SEEDRAND, ts_seedrand, (const int* seed, int* err))
{
    // Goes through the record's locked list, which keeps the seeds in call order.
    R().NoteSeed(*seed);
    *err = 0;
}
#endif

FAKE_EXPORT(TS_INITDATA, ts_initdata, (int* ok))
{
    ++R().initDataCalls;
    // Overwrites whatever status the test had set, so a status meant to be seen after this call
    // has to be set after it.
    R().status = 2;
    *ok = 1;
}
FAKE_EXPORT(TS_UNINITDATA, ts_uninitdata, (int* ok))
{
    ++R().uninitDataCalls;
    R().status = 1;
    *ok = 1;
}
FAKE_EXPORT(TS_GETSTATUS, ts_getstatus, (int* status))
{
    ++R().statusCalls;
    *status = R().status;
}

// Copies at most *size characters and adds no terminating zero: a text of 12 characters with a
// size of 5 gives 5 characters and the length 5. An errorLength other than -1 is reported as it
// stands, even beyond the buffer, so a test can see how the caller treats a wrong length.
static void ErrorText(const int* size, char* buffer, int* length)
{
    const std::string& text = R().errorText;
    const int own = static_cast<int>(text.size());
    const int copied = std::min(*size, own);
    // A negative size would turn into a huge count in the cast; the max makes it a copy of
    // nothing.
    std::memcpy(buffer, text.data(), static_cast<size_t>(std::max(copied, 0)));
    *length = R().errorLength != -1 ? R().errorLength : copied;
}
FAKE_EXPORT(TS_GETLASTERRMSG, ts_getlasterrmsg, (const int* size, char* buffer, int* length))
{
    ErrorText(size, buffer, length);
}
FAKE_EXPORT(TS_GETLASTERRMSGCS, ts_getlasterrmsgcs, (const int* size, char* buffer, int* length))
{
    ErrorText(size, buffer, length);
}

// These setters accept any value and note nothing, so a test cannot tell from the record that they
// were called.
FAKE_EXPORT(TS_SETWAVELENGTH, ts_setwavelength, (const float*, int* err)) { *err = 0; }
FAKE_EXPORT(TS_SETAPERTURE, ts_setaperture, (const float*, int* err)) { *err = 0; }
FAKE_EXPORT(TS_SETSAMPLING, ts_setsampling, (const float*, const float*, int* err)) { *err = 0; }
FAKE_EXPORT(TS_SETOBJTILT, ts_setobjtilt, (const float*, const float*, int* err)) { *err = 0; }
FAKE_EXPORT(TS_SETSLICENUM, ts_setslicenum, (const int*, int* err)) { *err = 0; }
FAKE_EXPORT(TS_SETSTACKSIZE, ts_setstacksize, (const int*, int* err)) { *err = 0; }
FAKE_EXPORT(TS_SETDIM, ts_setdim, (const int*, const int*, int* err)) { *err = 0; }
FAKE_EXPORT(TS_SETDETECTORFLAGS, ts_setdetectorflags,
            (const int*, const int*, const float*, const float*, int* err)) { *err = 0; }
FAKE_EXPORT(TS_SETPROPFLAGS, ts_setpropflags, (const int*, int* err)) { *err = 0; }
FAKE_EXPORT(TS_SETABSORPTIONPRM, ts_setabsorptionprm, (const float* factor, int* err))
{
    // The one setter in this group whose value is kept for the tests to check.
    R().lastAbsorption = *factor;
    *err = 0;
}

FAKE_EXPORT(TS_LOADCELL, ts_loadcell, (const int*, const char*, const int*, int* err))
{
    // Loading and saving share this counter. Neither touches the named file, so a save leaves
    // nothing on disk.
    ++R().cellFileCalls;
    *err = 0;
}
FAKE_EXPORT(TS_SAVECELL, ts_savecell, (const int*, const char*, const int*, int* err))
{
    ++R().cellFileCalls;
    *err = 0;
}

// With a stored cell the angles and atom count come from it; otherwise the angles are 90 and the
// count is made up, so 3 atoms per slice in 2 slices give 6. An error zeroes the lengths but still
// fills in the rest.
FAKE_EXPORT(TS_GETCELLINFO, ts_getcellinfo, (float* lengths, float* angles, int* atoms, int* err))
{
    for (int i = 0; i < 3; ++i) {
        lengths[i] = R().cellInfoError ? 0.0f : R().cell[i];
        angles[i] = R().storeCell ? R().storedAngles[i] : 90.0f;
    }
    *atoms = R().storeCell ? static_cast<int>(R().storedZ.size()) : R().atomsPerSlice * R().slices;
    *err = R().cellInfoError;
}
FAKE_EXPORT(TS_GETCELLATOMS, ts_getcellatoms, (const int* capacity, int* count, int* Z, float* T, float* P, int* err))
{
    *count = 0;
    *err = 0;
    // Without a stored cell the answer is no atoms and no error, even when TS_GETCELLINFO has just
    // reported a made-up count.
    if (!R().storeCell)
        return;
    // Never writes past the caller's capacity: with 5 atoms stored and room for 3, it copies 3
    // numbers to Z and 9 floats each to T and P.
    const int n = std::min(*capacity, static_cast<int>(R().storedZ.size()));
    std::copy(R().storedZ.begin(), R().storedZ.begin() + n, Z);
    std::copy(R().storedT.begin(), R().storedT.begin() + 3 * n, T);
    std::copy(R().storedP.begin(), R().storedP.begin() + 3 * n, P);
    *count = n;
}
FAKE_EXPORT(TS_SETCELLATOMS, ts_setcellatoms,
            (const int*, const int* written, const int* Z, const float* T, const float* P, int* err))
{
    *err = 0;
    if (!R().storeCell)
        return;
    // The size comes from the second argument, the atoms really written; the first is ignored.
    // Each atom has one Z and three values each in T and P, and the old atoms are replaced as a
    // whole.
    const int n = *written;
    R().storedZ.assign(Z, Z + n);
    R().storedT.assign(T, T + 3 * n);
    R().storedP.assign(P, P + 3 * n);
}
FAKE_EXPORT(TS_SETCELLPRM, ts_setcellprm, (const float* lengths, const float* angles, int* err))
{
    // An exact float comparison, so a test must set the very value the program will send. The
    // default of -1 matches no real length. Returning here leaves the stored cell as it was.
    if (lengths[0] == R().refuseCellA) {
        *err = 7;
        return;
    }
    // Without storeCell the values are dropped, but the call still succeeds.
    if (R().storeCell)
        for (int i = 0; i < 3; ++i) {
            R().cell[i] = lengths[i];
            R().storedAngles[i] = angles[i];
        }
    *err = 0;
}
FAKE_EXPORT(TS_SHIFTATOMS, ts_shiftatoms, (const float*, int* err)) { *err = 0; }
FAKE_EXPORT(TS_ORIENTCELL2, ts_orientcell2,
            (const float*, const float*, const float*, const float*, const float*, const float*, const float* a,
             const float* b, const float* c, int* err))
{
    // Only the new lengths are taken over and the angles become 90. The stored atoms keep their
    // positions, so this is no real rotation.
    if (R().storeCell) {
        R().cell[0] = *a, R().cell[1] = *b, R().cell[2] = *c;
        R().storedAngles[0] = R().storedAngles[1] = R().storedAngles[2] = 90.0f;
    }
    *err = 0;
}
FAKE_EXPORT(TS_DICEPARTIALOCC, ts_dicepartialocc, (const float*, int* err)) { *err = 0; }

// *slices is both request and answer. A request above 0 is taken as it is; 0 or less asks for
// automatic slicing and gets the record's count, 2 by default.
FAKE_EXPORT(TS_SETSLICE_EQUIDIST, ts_setslice_equidist, (int* slices, const int* reverse, int* err))
{
    // Must be noted before the answer overwrites the request.
    R().lastSliceRequest = *slices;
    R().lastReverse = *reverse;
    *slices = *slices > 0 ? *slices : R().slices;
    // The count stays in force for later calls: after a request for 5, an automatic slicing also
    // gives 5, and the thickness and atom count follow it.
    R().slices = *slices;
    *err = 0;
}
// The suggestion is 7 whatever the input; it comes with an error while the record holds no slices.
FAKE_EXPORT(TS_SUGGESTSLCEQUI, ts_suggestslcequi, (const float*, int* count, int* err))
{
    *count = 7;
    *err = R().slices > 0 ? 0 : 2;
}
FAKE_EXPORT(TS_GETSLICEAUTO, ts_getsliceauto,
            (int* slices, float* boundaries, const int* capacity, const float*, const int*, int* err))
{
    R().sliceAutoCapacity = *capacity;
    // A negative setting makes the call fail with the boundaries left untouched.
    if (R().sliceAutoReported < 0) {
        *slices = 0;
        *err = 8;
        return;
    }
    // Fills exactly the given capacity, so 4 gives 0, 0.25, 0.5 and 0.75. The count reported below
    // is independent of it: with 10 set, the caller hears of 10 slices but has only 4 boundaries.
    for (int i = 0; i < *capacity; ++i)
        boundaries[i] = static_cast<float>(i) / static_cast<float>(*capacity);
    *slices = R().sliceAutoReported;
    *err = 0;
}
// A NaN thickness needs its own test because it fails the >= comparison; it is then passed on as
// set. A value below 0 means c over the slice count, so 0.6 over 2 slices gives 0.3, and the max
// avoids a division by zero.
FAKE_EXPORT(TS_GETSLCINFO, ts_getslcinfo,
            (const int* slice, float* thickness, int* unused1, int* unused2, int* atoms, int* err))
{
    *thickness = R().sliceThickness >= 0.0f || std::isnan(R().sliceThickness)
                     ? R().sliceThickness
                     : R().cell[2] / static_cast<float>(std::max(R().slices, 1));
    *unused1 = *unused2 = 0;
    *atoms = R().atomsPerSlice;
    *err = R().sliceInfoError;
}
FAKE_EXPORT(TS_CREATESLCTITLE, ts_createslctitle, (const int* slice, const int* size, char* title, int* err))
{
    // On an error the title buffer is not written at all.
    if (R().titleError) {
        *err = R().titleError;
        return;
    }
    // The size includes the terminating zero, so a longer title is cut: a size of 8 leaves "fake
    // sl".
    std::snprintf(title, static_cast<size_t>(*size), "fake slice %d", *slice);
    *err = 0;
}
FAKE_EXPORT(TS_GETSLICEATOMS, ts_getsliceatoms,
            (const int* slice, const int* capacity, int* count, int* Z, float* T, float* P, int* err))
{
    // Atoms are written only up to the smaller of capacity and atomsPerSlice. The count reported
    // is this number unless atomsReported is 0 or more, which may then claim more atoms than were
    // written.
    const int n = std::min(*capacity, R().atomsPerSlice);
    for (int i = 0; i < n; ++i) {
        Z[i] = 8;
        T[3 * i] = -2.0f, T[3 * i + 1] = 0.005f, T[3 * i + 2] = 1.0f;
        // Only the first coordinate changes with the atom, in steps of 0.1, which tells the atoms
        // apart.
        P[3 * i] = 0.1f * static_cast<float>(i), P[3 * i + 1] = 0.25f, P[3 * i + 2] = 0.5f;
    }
    *count = R().atomsReported >= 0 ? R().atomsReported : n;
    *err = R().sliceAtomsError;
}
// Ignores all its input; the record's scatteringError alone decides the outcome.
FAKE_EXPORT(TS_PREPARE_SCATTAMPS, ts_prepare_scattamps,
            (const int*, const int*, const int*, const int*, const int*, const float*, const float*, int* err))
{
    *err = R().scatteringError;
}
// Fills the grating with (slice, call number): enough to see which slice landed where.
FAKE_EXPORT(TS_GETSLCPGR, ts_getslcpgr,
            (const int* slice, const int* nx, const int* ny, const int*, const int*, const int*, const int*,
             const int*, const float*, float* buffer, int* err))
{
    // The atomic increment gives each call its own number from 1 even when several threads call at
    // once. holdFrom and failGrating refer to this number.
    const int call = ++R().gratingCalls;
    // Noted before the wait below, so a test can see a call that is still being held.
    R().NoteGrating(*slice);
    const int running = ++R().gratingsRunning;
    // Raises the recorded peak without a lock. A failed exchange reloads most: with 3 running and
    // a peak of 2, another thread may store 4 first, and the loop then ends because 3 is no longer
    // higher.
    for (int most = R().gratingsMostRunning; running > most;)
        if (R().gratingsMostRunning.compare_exchange_weak(most, running))
            break;
    // Held calls still count as running, so a test can gather several at once. With holdFrom at 3,
    // calls 1 and 2 pass and later ones wait until holdGratings is cleared.
    while (R().holdGratings.load() && call >= R().holdFrom)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Widened before the multiplication, so the product is not formed in int.
    const long n = static_cast<long>(*nx) * static_cast<long>(*ny);
    for (long i = 0; i < n; ++i) {
        // Each sample is a pair of floats: slice 2 in call 5 gives (2, 5) everywhere.
        buffer[2 * i] = static_cast<float>(*slice);
        buffer[2 * i + 1] = static_cast<float>(call);
    }
    // Only the very last float becomes NaN, so a check that stops short of the end would miss it.
    // The test for n keeps an empty grating from being written before its start.
    if (R().nanSlice == *slice && n > 0)
        buffer[2 * (n - 1) + 1] = std::numeric_limits<float>::quiet_NaN();
    // A call told to fail has filled its buffer like the others; only the error differs. A
    // failGrating of 0 matches none, since calls count from 1.
    --R().gratingsRunning;
    *err = (R().failGrating == call) ? 9 : 0;
}
// Always fails, so a caller can never get a potential from this fake.
FAKE_EXPORT(TS_GETSLCPOT, ts_getslcpot, (const int*, const int*, const int*, float*, int* err)) { *err = 8; }
FAKE_EXPORT(TS_APPLYPSPATIALCOH, ts_applypspatialcoh,
            (float*, const int*, const int*, const float*, const float*, const float*, const int*, int* ok))
{
    *ok = 0;
}

// These names only have to be found when the library is bound. The stub takes nothing but err, so
// a call with the real arguments would write through the first of them; an export the program
// starts to call needs its own FAKE_EXPORT with the full parameter list.
FAKE_UNUSED(TS_SETINCWAVE, ts_setincwave)
FAKE_UNUSED(TS_OFFSETINCWAVE, ts_offsetincwave)
FAKE_UNUSED(TS_PREPARESLICE, ts_prepareslice)
FAKE_UNUSED(TS_PREPAREPROPS, ts_prepareprops)
FAKE_UNUSED(TS_PREPAREDETECTORS, ts_preparedetectors)
FAKE_UNUSED(TS_SETSTACK, ts_setstack)
FAKE_UNUSED(TS_START, ts_start)
FAKE_UNUSED(TS_STOP, ts_stop)
FAKE_UNUSED(TS_NEXTSLICE, ts_nextslice)
FAKE_UNUSED(TS_GETCURSLICENUM, ts_getcurslicenum)
FAKE_UNUSED(TS_GETCURWAVEFS, ts_getcurwavefs)
FAKE_UNUSED(TS_GETCURWAVERS, ts_getcurwavers)
FAKE_UNUSED(TS_GETCURWAVEFSPOWER, ts_getcurwavefspower)
FAKE_UNUSED(TS_GETCURWAVERSPOWER, ts_getcurwaverspower)
FAKE_UNUSED(TS_GETCURWAVERSREAL, ts_getcurwaversreal)
FAKE_UNUSED(TS_GETCURWAVERSIMAG, ts_getcurwaversimag)
FAKE_UNUSED(TS_GETCURWAVEDETREAD, ts_getcurwavedetread)
FAKE_UNUSED(TS_GETREADDETSERIES, ts_getreaddetseries)
#if !FAKE_MISSING_EXPORT
FAKE_UNUSED(TS_SETDETSENSPROFILE, ts_setdetsensprofile)
#endif
FAKE_UNUSED(TS_LOADCELLINFO, ts_loadcellinfo)
FAKE_UNUSED(TS_GETSLCPRO, ts_getslcpro)
FAKE_UNUSED(TS_GETRAND, ts_getrand)
FAKE_UNUSED(TS_ORIENTCELL, ts_orientcell)
