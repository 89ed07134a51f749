/*
 * Creates the slice records of a structure and their phase gratings on a worker thread while a
 * modal wait dialog is open. StartSliceCreation checks the values, starts the worker and reports
 * its final status; CreateSlices does the work there, first slicing the cell, then building one
 * record per slice, then filling the gratings. With more than one thread, gratings go through a
 * fixed set of job slots whose atomic state hands each slot back and forth between the worker and
 * a sub-thread. An abort request is polled between steps, and the status is read only after the
 * worker has been joined.
 */
#include "sample/dialogs/MultisliceOptionsDlg.h"

#include "params/MainParams.h"
#include "platform/Format.h"
#include "platform/ui/Services.h"
#include "sample/SliceLibrary.h"
#include "sample/SliceValues.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr size_t kWorkerStack = 100000;
constexpr size_t kGratingStack = 131072;
constexpr int kTitleSize = 40;
constexpr size_t kFileNameSize = 260;

// Returns what follows the last slash: "cells/gold.cel" gives "gold.cel", a name without a slash
// comes back whole, and a path ending in one gives an empty string.
std::string FileTitle(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Turns any nonzero setting into exactly 1, the form in which the flags are handed to the library.
int Flag(int value) { return value ? 1 : 0; }

// Whether every one of the floats is a finite number: a product with 0 is 0 for each of them, and NaN
// for an infinity or a NaN, which every sum after it keeps.
bool AllFinite(const float* values, int64_t count)
{
    // This relies on IEEE arithmetic: a build that lets the compiler assume finite values could
    // fold the product to 0 and accept everything. No values at all count as finite.
    float sum = 0.0f;
    for (int64_t i = 0; i < count; ++i)
        sum += values[i] * 0.0f;
    return sum == 0.0f;
}

// Runs one job on the calling thread; the last store publishes the result (release), after which the
// worker may read the buffer and the job may be reused.
int RunPhaseGratingJob(PhaseGratingJob& job)
{
    // Raised first and lowered just before the final state is stored, because the scheduler in
    // CreateSlices leaves a slot alone while either the flag or the state says it is in use.
    job.bBusy.store(1);
    job.nError.store(0);
    // A job has to be marked Assigned before it gets here; any other state ends as Failed without
    // calling the library.
    if (job.nState.load(std::memory_order_acquire) != PhaseGratingJob::Assigned) {
        job.nError.store(1);
        job.bBusy.store(0);
        job.nState.store(PhaseGratingJob::Failed, std::memory_order_release);
        return 0;
    }
    job.nState.store(PhaseGratingJob::Running);
    // Gives this thread's generators the seed drawn for the grating, so its random draws do not
    // depend on which thread computes it.
    if (job.bReseed)
        job.pMultiSlice->SeedThreadWith(job.nSeed);
    // The last point at which an abort is noticed; once the library call below has begun, the
    // grating is computed to its end.
    if (job.bAbort.load()) {
        job.bBusy.store(0);
        job.nState.store(PhaseGratingJob::Aborted, std::memory_order_release);
        return 0;
    }
    const int one = 1;
    const int absorption = job.bAbsorption, frozen = job.bFrozenLattice, debyeWaller = job.bDebyeWaller;
    // Stays -1 when the library has no such function, so the job ends as Failed instead of handing
    // over an uncomputed buffer.
    int error = -1;
    if (job.pMultiSlice->m_lpGetSlcPgr)
        job.pMultiSlice->m_lpGetSlcPgr(&job.nSlice, &job.nNX, &job.nNY, &one, &one, &absorption, &frozen,
                                       &debyeWaller, &job.fWavelength, job.pBuffer, &error);
    job.nError.store(error);
    job.bBusy.store(0);
    job.nState.store(error == 0 ? PhaseGratingJob::Done : PhaseGratingJob::Failed, std::memory_order_release);
    return error == 0 ? 1 : 0;
}

} // namespace

BOOL CSliceWaitDlg::OnInitDialog()
{
    const BOOL result = CWaitDlg::OnInitDialog();
    // Set only after the base class has finished its setup; CreateSlices waits for it before
    // sending its first progress text.
    m_bWindowReady.store(1);
    return result;
}

CMultisliceOptionsDlg::CMultisliceOptionsDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_NOTIFY(TCN_SELCHANGE, IDC_TAB, &CMultisliceOptionsDlg::OnSelchangeTab);
    // Both the worker and the grating threads are started through this member; an empty result is
    // treated as a failed start.
    m_BeginThread = [](CWinThread::Procedure procedure, void* param, int priority, size_t stack) {
        return CWinThread::Begin(procedure, param, priority, stack);
    };
}

CMultisliceOptionsDlg::~CMultisliceOptionsDlg()
{
    // The worker uses this object until it ends.
    m_WaitDlg.m_pThread.reset();
}

// An aborted run gets the empty text and so shows no message box. StatusSliceValues has no text
// here because its message, with slice number or sizes, is built in m_strFailure.
const char* CMultisliceOptionsDlg::StatusMessage(int status)
{
    switch (status) {
    case StatusNotReady:
        return "Slice creation failed. Multislice module not ready.";
    case StatusHighTension:
        return "Slice creation failed. Invalid Acceleration voltage parameter.";
    case StatusGrid:
        return "Slice creation failed. Invalid cell discretization parameters.";
    case StatusSlicing:
        return "Slice creation failed. Failed to slice the cell data.";
    case StatusScattering:
        return "Slice creation failed. Failed to prepare scattering amplitudes.";
    case StatusMemory:
        return "Slice creation failed. Failed to allocate temporary memory.";
    case StatusSliceInfo:
        return "Slice creation failed. Unable to get slice info from module.";
    case StatusGrating:
        return "Slice creation failed. Failed to calculate phase grating.";
    case StatusThread:
        return "Slice creation failed. Thread communication failed.";
    case StatusAddSlice:
        return "Slice creation failed. Failed to add new slice parameters.";
    case StatusSliceAtoms:
        return "Failed to retreive the slice atom data lists.";
    default:
        return "";
    }
}

// Called on the worker thread while the UI thread is inside DoModal.
void CMultisliceOptionsDlg::Progress(const std::string& step)
{
    m_WaitDlg.SetMessage(" Creation of slice data. Please wait!\r\n Currently: " + step);
}

// Returns 1 when all slices were made, 0 when nothing could start or the run failed or was
// aborted, and -1 when a value was refused.
int CMultisliceOptionsDlg::StartSliceCreation()
{
    if (!m_pMultiSlice || !m_pParams)
        return 0;
    // Has to come before the check below, so that the values tested are the ones the worker will
    // read.
    TakeCreationValues();
    if (!m_pMultiSlice->IsLoaded())
        return 0;
    // Every value the creation uses, whatever its source; nothing has changed yet.
    if (const ValueRefusal refusal = FindSliceValueRefusal(*m_pParams)) {
        RefuseCreation(refusal);
        return -1;
    }
    int status = 0;
    if (m_pMultiSlice->m_lpGetStatus)
        m_pMultiSlice->m_lpGetStatus(&status);
    Log("Starting slice data creation from cell file.");

    // The worker empties and refills the slice records: pointers into them go first.
    CSliceChangeNotice notice(m_pSliceObserver);
    // The previous worker has ended (the wait dialog waited for it); a fresh run starts clean.
    m_WaitDlg.m_pThread.reset();
    m_WaitDlg.m_strMessage = " Creation of slice data. Please wait!\r\n Currently: Initializing ...";
    m_WaitDlg.m_bAbortEnabled = 1;
    // These fields are reset before the thread starts, as the worker may read them at once. A
    // leftover ready flag would let it send messages to a window that does not exist yet.
    m_WaitDlg.m_bAbort = 0;
    m_WaitDlg.m_bWindowReady = 0;
    m_WaitDlg.m_nStatus = -1;
    // The worker starts ahead of the dialog and waits for its window. If none appears within
    // m_nWindowWaitMs, it ends with StatusThread.
    m_WaitDlg.m_pThread = m_BeginThread(&CMultisliceOptionsDlg::SliceCreationThread, this, THREAD_PRIORITY_NORMAL,
                                        kWorkerStack);
    if (!m_WaitDlg.m_pThread) {
        // Without a worker no dialog opens: nothing would ever end it.
        m_WaitDlg.m_nStatus = StatusThread;
    }
    else {
        m_WaitDlg.DoModal();
        // Every path of the dialog ends after the worker; joining here makes its writes ours.
        m_WaitDlg.m_pThread->Join();
    }

    // Refreshed after failures too, since the worker may have emptied or partly refilled the
    // records.
    if (m_SetupPage.m_hWnd) {
        m_SetupPage.UpdateSequenceList();
        m_SetupPage.UpdateSliceList();
    }
    const int result = m_WaitDlg.m_nStatus;
    if (result == 0)
        return 1;
    const std::string message = result == StatusSliceValues ? m_strFailure : StatusMessage(result);
    if (!message.empty()) {
        AfxMessageBox(message, MB_OK | MB_ICONERROR);
        Log("ERROR: " + message);
    }
    return 0;
}

// Thread entry: runs the creation, then puts the records in order to suit the outcome, and only
// then publishes the status.
unsigned CMultisliceOptionsDlg::SliceCreationThread(void* dialog)
{
    auto* dlg = static_cast<CMultisliceOptionsDlg*>(dialog);
    const int status = dlg->CreateSlices();
    // No slice whose values are no finite numbers reaches a run: the records made are taken back.
    if (status == StatusSliceValues && dlg->m_pParams) {
        // The stack holds positions in m_Slices, so the two lists are emptied together.
        dlg->m_pParams->m_MSParams.m_Slices.clear();
        dlg->m_pParams->m_MSParams.m_SliceStack.clear();
    }
    // The records a stopped creation keeps say why their gratings are missing.
    if (status == StatusAborted && dlg->m_pParams)
        for (CSliceParams& record : dlg->m_pParams->m_MSParams.m_Slices)
            if (record.m_Made != SliceMade::Made)
                record.m_Made = SliceMade::CreationAborted;
    // The one final status, published after every sub-thread has ended and every buffer is freed.
    dlg->m_WaitDlg.m_nStatus = status;
    return status <= 0 ? 1 : 0;
}

// The job belongs to the vector in CreateSlices, which joins this thread before the vector goes.
unsigned CMultisliceOptionsDlg::PhaseGratingThread(void* job)
{
    return static_cast<unsigned>(RunPhaseGratingJob(*static_cast<PhaseGratingJob*>(job)));
}

// Returns 0 on success or one of the status values. An early return leaves the records as far as
// they got, and SliceCreationThread decides what becomes of them.
int CMultisliceOptionsDlg::CreateSlices()
{
    const auto aborted = [this] { return m_WaitDlg.m_bAbort.load() != 0; };

    if (!m_pParams || !m_pMultiSlice)
        return StatusNotReady;
    CMultiSlice& lib = *m_pMultiSlice;
    // The worker's own generators start from the seed word; with one thread it computes every grating.
    lib.SeedThreadRandom();

    CMultiSliceParams& ms = m_pParams->m_MSParams;
    const int nx = ms.m_nNX, ny = ms.m_nNY;
    // A scheme of 0 or below requests 0 slices; the count used from then on is the one n holds
    // after SetSliceEquidistant.
    const int requestedSlices = m_pParams->m_nSlicingScheme > 0 ? ms.m_nSlices : 0;
    // At least one variant, and likewise at least one thread below, so that neither the grating
    // count nor the buffer size can become 0 through these settings.
    const int variants = std::max(1, ms.m_nVariants);
    const int absorption = Flag(ms.m_bAbsorptionPotentials), fixAbsorption = Flag(ms.m_bFixAbsorption);
    const int debyeWaller = Flag(ms.m_bDebyeWaller), frozen = Flag(ms.m_bFrozenLattice);
    const int reverse = Flag(ms.m_bSliceReversed);
    const float absorptionFactor = ms.m_fAbsorption;
    const std::string cellFile = ms.m_strStructureFile;
    const int threads = std::max(1, ms.m_nCPUThreadsSlc);
    const float highTension = m_pParams->m_STEM.m_fHighTension;

    // Polls every millisecond with a clock that changes of the system time do not move.
    for (const auto start = std::chrono::steady_clock::now(); !m_WaitDlg.m_bWindowReady.load();) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(m_nWindowWaitMs))
            return StatusThread;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (aborted())
        return StatusAborted;
    if (!lib.IsReady())
        return StatusNotReady;
    Progress("Initializing ...");

    // 0 kV gives an infinite wavelength, which is no wavelength either.
    const float product = (highTension + 1022.0f) * highTension;
    // For 200 kV the product is 1222 * 200 = 244400, its root about 494.37, and the wavelength
    // about 0.002508 nm. A negative product gives NaN, which the test below refuses as well.
    const float wavelength = static_cast<float>(1.239842447 / std::sqrt(static_cast<double>(product)));
    if (!(wavelength > 0.0f) || !std::isfinite(wavelength))
        return StatusHighTension;
    if (nx <= 0 || ny <= 0)
        return StatusGrid;
    // Widened before multiplying, because nx * ny could overflow an int.
    const int64_t gratingValues = static_cast<int64_t>(nx) * ny;
    if (CSliceParams::VariationBytes(nx, ny) <= 0)
        return StatusGrid;
    const std::string fileTitle = FileTitle(cellFile);
    if (aborted())
        return StatusAborted;

    Log("Slicing the super-cell.");
    Progress("Slicing supercell...");
    // Any return before this point leaves the earlier slice records in place.
    ms.m_Slices.clear();
    ms.m_SliceStack.clear();
    int n = requestedSlices;
    if (lib.SetSliceEquidistant(n, reverse) != 0)
        return StatusSlicing;
    if (n <= 0)
        return StatusGrid;
    Log(Format("- The super-cell was partitioned into %d slices along z.", n));
    ms.m_nSlices = n;
    // The page has checked that n x variants gratings fit into memory; a count past int fits nowhere.
    if (static_cast<int64_t>(n) * variants > INT_MAX)
        return StatusMemory;
    if (aborted())
        return StatusAborted;

    Log("Generating phase grating data.");
    Progress("Preparation of scattering amplitudes...");
    Log("- Preparing scattering amplitudes.");
    if (!lib.m_lpPrepareScattAmps)
        return StatusScattering;
    {
        // Starting at -1 makes a call that never writes its error code count as failed.
        int error = -1;
        lib.m_lpPrepareScattAmps(&nx, &ny, &debyeWaller, &absorption, &fixAbsorption, &absorptionFactor, &wavelength,
                                 &error);
        if (error != 0) {
            std::string text;
            lib.GetLastErrorTextCS(text);
            Log("ERROR: " + text);
            return StatusScattering;
        }
    }
    if (aborted())
        return StatusAborted;

    // One buffer part per thread slot, allocated once. Declared before the jobs: their threads end
    // (job destructors join) before the buffer goes.
    const int64_t bufferFloats = static_cast<int64_t>(threads) * gratingValues * 2;
    std::unique_ptr<float[]> buffer;
    std::vector<PhaseGratingJob> jobs;
    try {
        // Guards the conversion to a byte count, which could wrap where size_t has 32 bits.
        if (bufferFloats <= 0 || static_cast<uint64_t>(bufferFloats) > SIZE_MAX / sizeof(float))
            return StatusMemory;
        buffer.reset(new float[static_cast<size_t>(bufferFloats)]());
        // The vector is built at full size because jobs hold atomics and cannot be moved singly.
        // It must not grow later, as running threads keep pointers to its elements.
        jobs = std::vector<PhaseGratingJob>(static_cast<size_t>(threads));
    }
    catch (const std::bad_alloc&) {
        return StatusMemory;
    }
    // These fields hold for the whole run; slice, variant, buffer and seed are set anew for each
    // grating.
    for (int k = 0; k < threads; ++k) {
        PhaseGratingJob& job = jobs[static_cast<size_t>(k)];
        job.nJob = k;
        job.nNX = nx;
        job.nNY = ny;
        job.bAbsorption = absorption;
        job.bFrozenLattice = frozen;
        job.bDebyeWaller = debyeWaller;
        job.fWavelength = wavelength;
        job.pMultiSlice = &lib;
    }
    // Whatever ends the run, no sub-thread outlives it.
    struct JoinAll {
        std::vector<PhaseGratingJob>& jobs;
        ~JoinAll()
        {
            for (PhaseGratingJob& job : jobs)
                job.pThread.reset();
        }
    } joinAll{jobs};

    Log("- Reading super cell data.");
    float lengths[3] = {0, 0, 0}, angles[3] = {0, 0, 0};
    {
        int atoms = 0, error = 0;
        if (!lib.m_lpGetCellInfo)
            return StatusSliceInfo;
        lib.m_lpGetCellInfo(lengths, angles, &atoms, &error);
        if (error != 0)
            return StatusSliceInfo;
    }
    // The sampling divides the cell's edges.
    if (!std::all_of(lengths, lengths + 3, [](float l) { return std::isfinite(l) && l > 0.0f; })) {
        m_strFailure = Format("Slice creation failed. The cell of the structure measures %g x %g x %g nm.",
                              double(lengths[0]), double(lengths[1]), double(lengths[2]));
        return StatusSliceValues;
    }
    ms.m_fCellX = lengths[0];
    ms.m_fCellY = lengths[1];
    ms.m_fCellZ = lengths[2];
    // A 4 nm edge over 512 pixels gives 0.0078125 nm per pixel.
    ms.m_fSamplingX = lengths[0] / static_cast<float>(nx);
    ms.m_fSamplingY = lengths[1] / static_cast<float>(ny);
    lib.SetAbsorptionParameter(absorptionFactor);

    // Holds what the slices have in common. The loop below overwrites thickness, title and file
    // name before copying it into the list.
    CSliceParams sliceTemplate(m_pParams->m_pLog);
    sliceTemplate.m_fSamplingX = ms.m_fSamplingX;
    sliceTemplate.m_fSamplingY = ms.m_fSamplingY;
    // An even share of the cell to begin with; each pass replaces it with the thickness the
    // library reports for that slice.
    sliceTemplate.m_fThickness = lengths[2] / static_cast<float>(n);
    sliceTemplate.m_fHighTension = highTension;
    sliceTemplate.m_nNX = nx;
    sliceTemplate.m_nNY = ny;
    sliceTemplate.SetVariationCount(static_cast<unsigned>(variants));

    if (variants == 1)
        Log(Format("- Calculating %d phase gratings.", n));
    else
        Log(Format("- Calculating %d x %d phase gratings.", n, variants));
    Log(Format("  - Phase grating size (%d x %d) pixels.", nx, ny));
    if (aborted())
        return StatusAborted;

    // Index of slice j's record in m_Slices at position j - 1, and the gratings stored into it.
    std::vector<size_t> recordOf;
    std::vector<int> storedOf;
    // The library counts slices from 1. All records are allocated before the first grating is
    // computed, so a lack of memory shows early and m_Slices no longer grows while gratings are
    // stored.
    for (int j = 1; j <= n; ++j) {
        Progress(Format("Preparing memory for slice %d of %d...", j, n));
        float thickness = 0.0f;
        int unused1 = 0, unused2 = 0, atomCount = 0, error = -1;
        if (!lib.m_lpGetSlcInfo)
            return StatusSliceInfo;
        lib.m_lpGetSlcInfo(&j, &thickness, &unused1, &unused2, &atomCount, &error);
        if (error != 0)
            return StatusSliceInfo;
        if (!std::isfinite(thickness) || !(thickness > 0.0f)) {
            m_strFailure = Format("Slice creation failed. Slice %d has a thickness of %g nm.", j, double(thickness));
            return StatusSliceValues;
        }
        sliceTemplate.m_fThickness = thickness;

        // Zero-filled, and read with strnlen further down, so a title that fills the array without
        // a terminator is still read within bounds.
        char title[kTitleSize] = {};
        const int titleSize = kTitleSize;
        // Reset to -1 so that a library without a title function gets the built title, such as
        // "slice 003 - gold.cel", with at most 20 characters of the file name.
        error = -1;
        if (lib.m_lpCreateSlcTitle)
            lib.m_lpCreateSlcTitle(&j, &titleSize, title, &error);
        if (error != 0)
            sliceTemplate.SetTitle(Format("slice %03d - %.20s", j, fileTitle.c_str()));
        else
            sliceTemplate.SetTitle(std::string(title, strnlen(title, sizeof title)));
        sliceTemplate.SetFileName(cellFile.substr(0, kFileNameSize));

        try {
            ms.m_Slices.push_back(sliceTemplate);
            recordOf.push_back(ms.m_Slices.size() - 1);
            storedOf.push_back(0);
        }
        catch (const std::bad_alloc&) {
            return StatusAddSlice;
        }
        // Valid only until the next push_back, which may move the records, so it is taken anew in
        // each pass.
        CSliceParams& record = ms.m_Slices.back();
        // Not made until its last grating is stored.
        record.m_Made = SliceMade::CreationFailed;
        if (!record.Allocate(nx, ny, static_cast<unsigned>(variants))) {
            Log("ERROR: Slice data allocation failed.");
            return StatusGrating;
        }
        record.ClearVariation(-1);
        record.m_Structure.Clear();

        // A slice without atoms skips the library call and keeps an empty atom list, but still
        // gets its cell sizes below.
        if (atomCount > 0) {
            Log(Format("  - Retrieving atom list of slice %d.", j));
            std::vector<int> Z;
            std::vector<float> T, P;
            try {
                // One atomic entry per atom in Z, and three in each of T and P, so atom i starts
                // at 3 * i there.
                Z.assign(static_cast<size_t>(atomCount), 0);
                T.assign(static_cast<size_t>(atomCount) * 3, 0.0f);
                P.assign(static_cast<size_t>(atomCount) * 3, 0.0f);
            }
            catch (const std::bad_alloc&) {
                Log("ERROR: Failed to retreive atom list.");
                return StatusSliceAtoms;
            }
            int count = 0;
            error = 0;
            if (!lib.m_lpGetSliceAtoms)
                return StatusSliceAtoms;
            lib.m_lpGetSliceAtoms(&j, &atomCount, &count, Z.data(), T.data(), P.data(), &error);
            if (error != 0) {
                Log("ERROR: Failed to retreive atom list.");
                return StatusSliceAtoms;
            }
            // A library that reports more atoms than the arrays hold has written only these.
            const int used = std::clamp(count, 0, atomCount);
            for (int i = 0; i < used; ++i)
                record.m_Structure.AddAtom(Z[i], T[3 * i], T[3 * i + 1], T[3 * i + 2], P[3 * i], P[3 * i + 1],
                                           P[3 * i + 2]);
        }
        // The atoms of a record lie in a cell as wide as the whole structure but only as deep as
        // this slice.
        record.m_Structure.m_fCellA = lengths[0];
        record.m_Structure.m_fCellB = lengths[1];
        record.m_Structure.m_fCellC = thickness;
        if (!record.m_pLog)
            record.m_pLog = ms.m_pLog;
    }

    if (aborted())
        return StatusAborted;
    // Cannot overflow, since the same product was compared with INT_MAX right after slicing.
    const int total = n * variants;
    Log("  - Running the phase-grating calculations ...");
    Progress(Format("Calculation of phase grating %d of %d (%d%%) ...", 1, total, 0));
    // The next slice and variant to hand out count from 1, while remaining counts gratings not yet
    // finished. With several threads the first pair therefore runs ahead of the second count.
    int remaining = total, nextSlice = 1, nextVariant = 1, reported = 0;
    // Variants run fastest: with two of them the order is (1, 1), (1, 2), (2, 1), (2, 2).
    const auto advance = [&] {
        if (++nextVariant > variants) {
            nextVariant = 1;
            ++nextSlice;
        }
    };
    // Stores a computed grating; false, with the reason, when it holds values that are no finite number.
    const auto store = [&](const PhaseGratingJob& job) {
        if (!AllFinite(job.pBuffer, gratingValues * 2)) {
            Log(Format("ERROR: The transmission function of slice %d (variant %d) holds values that are no finite "
                       "number.",
                       job.nSlice, job.nVariant));
            m_strFailure = Format("Slice creation failed. The transmission function of slice %d (variant %d) holds "
                                  "values that are no finite number.",
                                  job.nSlice, job.nVariant);
            return false;
        }
        CSliceParams& record = ms.m_Slices[recordOf[static_cast<size_t>(job.nSlice - 1)]];
        // A grating with no place in its record is skipped without stopping the run; it is not
        // counted as stored, so the record never becomes Made.
        if (!record.m_bAllocated || job.nVariant < 1 || static_cast<unsigned>(job.nVariant) > record.m_nVariations)
            return true;
        CSliceParams::Complex* variation = record.GetVariation(job.nVariant - 1);
        if (!variation)
            return true;
        // Eight bytes per complex value, limited to what the record has room for.
        const int64_t bytes = std::min<int64_t>(gratingValues * 8, record.m_nVariationSize);
        std::memcpy(static_cast<void*>(variation), job.pBuffer, static_cast<size_t>(bytes));
        // The record counts as made only when the last of its variants is in, in whatever order
        // they finish.
        if (++storedOf[static_cast<size_t>(job.nSlice - 1)] == variants)
            record.m_Made = SliceMade::Made;
        return true;
    };
    const auto reset = [](PhaseGratingJob& job) {
        job.pThread.reset();  // the thread has published its end; wait for it to be gone
        job.nSlice = job.nVariant = 0;
        job.pBuffer = nullptr;
        job.bReseed = false;
        // Stored last, when the thread is gone and the fields are cleared, so a slot marked Free
        // is ready for reuse.
        job.nState.store(PhaseGratingJob::Free);
    };

    // -1 means no error so far. With several threads, a positive value stops new assignments while
    // the jobs already running are waited for.
    int status = -1;
    while (remaining > 0) {
        const int done = total - remaining;
        if (done > reported) {
            // With 3 of 8 done this gives 37.5, cut to 37.
            const int percent = static_cast<int>(static_cast<float>(done) * (1.0f / static_cast<float>(total)) * 100.0f);
            Progress(Format("Calculation of phase grating %d of %d (%d%%) ...", done + 1, total, percent));
            reported = done;
        }

        // A single thread computes here on the worker itself. There is no reseeding, so the draws
        // continue from the SeedThreadRandom call at the start.
        if (threads == 1) {
            PhaseGratingJob& job = jobs[0];
            job.nSlice = nextSlice;
            job.nVariant = nextVariant;
            job.pBuffer = buffer.get();
            job.bReseed = false;
            job.bAbort.store(0);
            job.nState.store(PhaseGratingJob::Assigned);
            RunPhaseGratingJob(job);
            if (job.nState.load(std::memory_order_acquire) != PhaseGratingJob::Done) {
                reset(job);
                Log("  - Failed.");
                std::string text;
                lib.GetLastErrorTextCS(text);
                Log("ERROR: " + text);
                return StatusGrating;
            }
            const bool stored = store(job);
            reset(job);
            if (!stored)
                return StatusSliceValues;
            --remaining;
            advance();
            if (nextSlice > n)
                remaining = 0;
            // Checked after the last grating too, so an abort during it ends the run as aborted
            // although that grating was stored.
            if (aborted())
                return StatusAborted;
            continue;
        }

        bool changed = false;
        int busy = 0;
        for (PhaseGratingJob& job : jobs) {
            // Pairs with the release store at the end of RunPhaseGratingJob: once a final state is
            // seen here, the grating in the buffer is complete.
            const int state = job.nState.load(std::memory_order_acquire);
            if (state == PhaseGratingJob::Assigned || state == PhaseGratingJob::Running || job.bBusy.load()) {
                // Assigned but not yet started counts too: its thread will use the record.
                ++busy;
                if (aborted())
                    job.bAbort.store(1);
            }
            else if (state == PhaseGratingJob::Free) {
                // After an abort or an error, or when every grating is handed out, free slots stay
                // empty and only running jobs are waited for.
                if (aborted() || status != -1 || nextSlice > n)
                    continue;
                job.bAbort.store(0);
                job.nSlice = nextSlice;
                job.nVariant = nextVariant;
                // Each slot writes to its own part. On a 512 x 512 grid, slot 2 starts at float 2
                // * 262144 * 2 = 1048576.
                job.pBuffer = buffer.get() + static_cast<size_t>(job.nJob) * static_cast<size_t>(gratingValues) * 2;
                // Seeds are taken in grating order, so a seed word repeats the same draws per grating.
                job.nSeed = lib.TakeSeed();
                job.bReseed = true;
                // Has to precede the thread start, as the thread fails any job it does not find
                // Assigned; the fields above must be filled in before it for the same reason.
                job.nState.store(PhaseGratingJob::Assigned);
                job.pThread = m_BeginThread(&CMultisliceOptionsDlg::PhaseGratingThread, &job, THREAD_PRIORITY_NORMAL,
                                            kGratingStack);
                changed = true;
                advance();
                if (!job.pThread) {
                    // The grating will never be computed: a failed job, and no further assignments.
                    reset(job);
                    // Counted as finished although never computed; otherwise remaining could not
                    // reach 0.
                    --remaining;
                    Log("ERROR: Failed to start a phase-grating thread.");
                    status = StatusGrating;
                    continue;
                }
                ++busy;
            }
            else {
                // Done, aborted or failed: the sub-thread has published its end.
                if (state == PhaseGratingJob::Done && !store(job) && status <= 0)
                    status = StatusSliceValues;
                // Comes after store, because it drops the buffer pointer. The tests below use the
                // state read at the top of the pass, which this does not change.
                reset(job);
                --remaining;
                changed = true;
                if (state == PhaseGratingJob::Aborted) {
                    Log(" Sub-thread aborted.");
                    status = StatusAborted;
                }
                else if (state == PhaseGratingJob::Failed) {
                    Log(" Sub-thread failed.");
                    std::string text;
                    lib.GetLastErrorTextCS(text);
                    Log("ERROR: " + text);
                    // A failure replaces any status an earlier job left, whereas bad values are
                    // recorded only when no error came before them.
                    status = StatusGrating;
                }
            }
        }
        // Scans again at once, so that a slot just emptied gets its next grating without the pause
        // below.
        if (changed)
            continue;
        // Leaves only when this pass found no job in use, so no thread is cut off; an abort takes
        // precedence over an error.
        if (aborted() || status > 0) {
            if (busy == 0)
                return aborted() ? StatusAborted : status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The last grating may have failed or been aborted.
    if (status > 0)
        return status;
    Log("  - Calculations finished.");
    Log("Creating initial slice stack.");
    Progress("Creating initial object slice stack ...");
    // Lists each slice once in order, so three slices give 0, 1, 2. Only a complete run gets here;
    // after a failure past the slicing step the stack stays empty.
    for (int j = 0; j < n; ++j)
        ms.m_SliceStack.push_back(static_cast<unsigned>(j));
    return 0;
}
