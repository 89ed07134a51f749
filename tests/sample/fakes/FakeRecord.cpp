/*
 * Keeps the one record through which tests instruct the fake and read back what it saw. The
 * grating and seed lists sit behind a mutex because calls may come from several threads; the
 * counters are atomic, and the plain fields have no protection. A test therefore sets those, or
 * calls Reset, while no library call is running.
 */
#include "FakeRecord.h"

std::vector<int> FakeRecord::GratingOrder()
{
    // The copy is made under the lock, so the caller can go through it while further calls add to
    // the list.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_order;
}

void FakeRecord::NoteGrating(int slice)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_order.push_back(slice);
}

std::vector<int> FakeRecord::Seeds()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_seeds;
}

void FakeRecord::NoteSeed(int seed)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_seeds.push_back(seed);
}

// Repeats the default values of the header, so a new field needs its value in both places.
void FakeRecord::Reset()
{
    csInitError = 0;
    initOk = 1;
    status = 1;
    errorText.clear();
    errorLength = -1;
    scatteringError = 0;
    slices = 2;
    cell[0] = 0.4f, cell[1] = 0.5f, cell[2] = 0.6f;
    cellInfoError = sliceInfoError = titleError = 0;
    nanSlice = 0;
    sliceThickness = -1.0f;
    atomsPerSlice = 0;
    atomsReported = -1;
    sliceAtomsError = 0;
    failGrating = 0;
    // Also lets go any grating call still held. Such a call would later take gratingsRunning below
    // the 0 set here, so let them end first.
    holdGratings = 0;
    holdFrom = 1;
    for (std::atomic<int>* counter : {&csInitCalls, &initCalls, &csUninitCalls, &uninitCalls, &statusCalls,
                                      &cellFileCalls, &initDataCalls, &uninitDataCalls, &gratingCalls,
                                      &gratingsRunning, &gratingsMostRunning})
        *counter = 0;
    initThreads = 0;
    lastSliceRequest = -99;
    lastReverse = -1;
    lastAbsorption = -1.0f;
    storeCell = 0;
    storedAngles[0] = storedAngles[1] = storedAngles[2] = 90.0f;
    storedZ.clear();
    storedT.clear();
    storedP.clear();
    refuseCellA = -1.0f;
    sliceAutoReported = -1;
    sliceAutoCapacity = -1;
    std::lock_guard<std::mutex> guard(m_lock);
    m_order.clear();
    m_seeds.clear();
}

FakeRecord& TheFakeRecord()
{
    // Built on first use, which the language makes thread-safe, and the same object for every
    // caller.
    static FakeRecord record;
    return record;
}
