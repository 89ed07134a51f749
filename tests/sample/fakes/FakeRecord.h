// What the fake slice libraries are told to do and what they saw. It lives in a shared library of its
// own that the tests and every fake link, so it outlives a fake that the wrapper unloads.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

struct FakeRecord {
    // Behaviour, set by a test before it loads a fake.
    int csInitError = 0;        // TS_CSINIT's error
    int initOk = 1;             // TS_INIT's ok flag
    int status = 1;             // TS_GETSTATUS; TS_INITDATA sets 2, TS_UNINITDATA 1
    std::string errorText;      // the last error text, handed out without a terminating zero
    int errorLength = -1;       // the length reported; -1 reports the text's own length
    int scatteringError = 0;    // TS_PREPARE_SCATTAMPS
    int slices = 2;             // slices an automatic slicing makes
    float cell[3] = {0.4f, 0.5f, 0.6f};  // a, b, c [nm]
    int cellInfoError = 0;      // TS_GETCELLINFO
    int sliceInfoError = 0;     // TS_GETSLCINFO
    int titleError = 0;         // TS_CREATESLCTITLE
    int atomsPerSlice = 0;      // TS_GETSLCINFO's atom count
    int atomsReported = -1;     // TS_GETSLICEATOMS's count; -1 the capacity
    int sliceAtomsError = 0;    // TS_GETSLICEATOMS
    int failGrating = 0;        // the k-th TS_GETSLCPGR call (from 1) fails; 0 none
    int nanSlice = 0;           // TS_GETSLCPGR writes a NaN into every grating of this slice (from 1); 0 none
    float sliceThickness = -1.0f;  // TS_GETSLCINFO's thickness [nm]; below 0 c over the slice count
    std::atomic<int> holdGratings{0};  // TS_GETSLCPGR calls from number holdFrom on wait while set
    int holdFrom = 1;
    // Structure editing: with storeCell set the cell calls work on the stored cell below (TS_ORIENTCELL2
    // only replaces its lengths); TS_SETCELLPRM refuses lengths whose a equals refuseCellA.
    int storeCell = 0;
    float storedAngles[3] = {90.0f, 90.0f, 90.0f};
    std::vector<int> storedZ;
    std::vector<float> storedT, storedP;
    float refuseCellA = -1.0f;
    int sliceAutoReported = -1;  // TS_GETSLICEAUTO: this many slices, err 0 (the buffer filled to its capacity); -1 fails

    // What the fake saw.
    std::atomic<int> csInitCalls{0}, initCalls{0}, csUninitCalls{0}, uninitCalls{0};
    std::atomic<int> statusCalls{0}, cellFileCalls{0}, initDataCalls{0}, uninitDataCalls{0};
    std::atomic<int> gratingCalls{0}, gratingsRunning{0}, gratingsMostRunning{0};
    unsigned initThreads = 0;
    int lastSliceRequest = -99;
    int lastReverse = -1;
    float lastAbsorption = -1.0f;
    int sliceAutoCapacity = -1;  // the capacity TS_GETSLICEAUTO was given

    // Slice numbers of the TS_GETSLCPGR calls in the order they began.
    std::vector<int> GratingOrder();
    void NoteGrating(int slice);
    // Seeds handed to TS_SEEDRAND, in call order.
    std::vector<int> Seeds();
    void NoteSeed(int seed);
    void Reset();

private:
    std::mutex m_lock;
    std::vector<int> m_order;
    std::vector<int> m_seeds;
};

FakeRecord& TheFakeRecord();
