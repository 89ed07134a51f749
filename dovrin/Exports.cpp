// The C exports: argument checks, locking and error reporting around the structure model and its operations.
// No exception crosses the C boundary.
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "dovrin/CellOperations.h"
#include "dovrin/NumberText.h"
#include "dovrin/Random.h"
#include "dovrin/SourceProfile.h"
#include "dovrin/Dovrin.h"
#include "dovrin/State.h"
#include "dovrin/StructureFiles.h"

using namespace dovrin;

namespace {
constexpr int kMaxNameLength = 4096;
constexpr unsigned kMaxThreads = 4096;

// A success code leaves the last error text as it was, so the text of an earlier failure stays
// readable after later calls that succeed, and a message passed along with DOVRIN_OK is dropped.
int Report(int code, const std::string& message)
{
    if (code != DOVRIN_OK)
        SetLastError(message);
    return code;
}

// Runs body, which returns an error code; exceptions become codes too.
template <class Body> void Guarded(int* err, Body body)
{
    // Without err the body does not run at all, so a null err turns the guarded work into a no-op
    // instead of doing it unreported.
    if (!err)
        return;
    // std::bad_alloc derives from std::exception, so its handler has to come first, or a lack of
    // memory would be reported as an internal error. Bodies that expect std::invalid_argument
    // catch it themselves, because here it would become DOVRIN_ERR_INTERNAL too.
    try {
        *err = body();
    } catch (const std::bad_alloc&) {
        *err = Report(DOVRIN_ERR_TOO_LARGE, "Out of memory.");
    } catch (const std::exception& e) {
        *err = Report(DOVRIN_ERR_INTERNAL, std::string("Internal error: ") + e.what());
    } catch (...) {
        *err = Report(DOVRIN_ERR_INTERNAL, "Internal error.");
    }
}

int Unsupported(const char* name)
{
    return Report(
        DOVRIN_ERR_UNSUPPORTED, std::string(name) + " is not supported by this version of the slice library.");
}

// Null counts as not finite, so callers may dereference the pointers once this has returned true.
// NaN and both infinities fail; zero and negative numbers pass.
bool Finite(std::initializer_list<const float*> values)
{
    for (const float* v : values)
        if (!v || !std::isfinite(*v))
            return false;
    return true;
}

// Null fails just like a negative number; zero passes.
bool Counts(std::initializer_list<const int*> values)
{
    for (const int* v : values)
        if (!v || *v < 0)
            return false;
    return true;
}

// Stores a parameter after its check; the stored set keeps its old value when the check fails.
template <class Store> void SetParameter(int* err, bool valid, const char* name, Store store)
{
    // The caller works out valid beforehand, but store dereferences the caller's pointers, so it
    // may run only after the check. It runs with the mutex held and can therefore touch other
    // members of State(), as TS_SETABSORPTIONPRM does, but it must not lock the mutex again, since
    // std::mutex is not recursive.
    Guarded(err, [&] {
        if (!valid)
            return Report(DOVRIN_ERR_ARGUMENT, std::string("Invalid value for ") + name + ".");
        std::lock_guard<std::mutex> lock(State().mutex);
        store(State().parameters);
        return DOVRIN_OK;
    });
}

// The file name and type of TS_LOADCELL and TS_SAVECELL: 0 or an error code.
int StructureFile(const int* length, const char* name, const int* type, std::string& path)
{
    if (!length || !name || *length < 1 || *length > kMaxNameLength)
        return Report(DOVRIN_ERR_ARGUMENT, "Invalid file name.");
    // The name is taken by its length, so the caller's buffer needs no terminator.
    path.assign(name, static_cast<size_t>(*length));
    // The length must not count a terminator: "a.cel" passes with length 5 but is refused with
    // length 6, which takes in the zero byte. A zero byte inside the path would cut it short
    // wherever it is used as a C string.
    if (path.find('\0') != std::string::npos)
        return Report(DOVRIN_ERR_ARGUMENT, "Invalid file name.");
    // Once this has passed, callers can treat a type other than DOVRIN_FILE_CEL as CIF.
    if (!type || (*type != DOVRIN_FILE_CEL && *type != DOVRIN_FILE_CIF))
        return Report(DOVRIN_ERR_ARGUMENT, "Unknown structure file type.");
    return DOVRIN_OK;
}

// Returns the number of bytes copied, which the reader has to use: a text that fills the buffer
// gets no terminator. Five characters in a buffer of 8 are followed by a zero byte, in a buffer of
// 5 they are not, and in a buffer of 3 the text is cut to 3.
int CopyText(const std::string& text, const int* size, char* buffer)
{
    if (!size || !buffer || *size <= 0)
        return 0;
    const size_t count = std::min(text.size(), static_cast<size_t>(*size));
    std::memcpy(buffer, text.data(), count);
    if (count < static_cast<size_t>(*size))
        buffer[count] = '\0';
    return static_cast<int>(count);
}

// t holds charge, biso and occupancy, p the position. The charge may have either sign, biso must
// be finite and not negative, and the occupancy must lie in 0 .. 1; positions need only be finite.
bool ValidAtom(int z, const float* t, const float* p)
{
    if (z < 1 || z > 118)
        return false;
    // The comparisons are negated so that NaN, for which each comparison is false, is refused as
    // well.
    if (!std::isfinite(t[0]) || !std::isfinite(t[1]) || !(t[1] >= 0.0f) || !(t[2] >= 0.0f && t[2] <= 1.0f))
        return false;
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Copies min(capacity, atoms) atoms into the caller's arrays; DOVRIN_ERR_CAPACITY when not all fitted.
int CopyAtoms(const std::vector<Atom>& atoms, const int* capacity, int* count, int* Z, float* T, float* P)
{
    // Cleared ahead of the checks, so that a failing call leaves no stale count behind.
    if (count)
        *count = 0;
    if (!capacity || !count || *capacity < 0)
        return Report(DOVRIN_ERR_ARGUMENT, "Invalid atom capacity.");
    const size_t n = std::min(atoms.size(), static_cast<size_t>(*capacity));
    // The arrays may be null when nothing is to be copied, that is with no atoms or a capacity of
    // 0.
    if (n > 0 && (!Z || !T || !P))
        return Report(DOVRIN_ERR_ARGUMENT, "Missing atom buffer.");
    // T and P are packed in threes: atom i has charge, biso and occupancy at T[3i] .. T[3i + 2]
    // and its position at P[3i] .. P[3i + 2]. TS_SETCELLATOMS reads the same layout.
    for (size_t i = 0; i < n; ++i) {
        const Atom& atom = atoms[i];
        Z[i] = atom.z;
        T[3 * i] = static_cast<float>(atom.charge);
        T[3 * i + 1] = static_cast<float>(atom.biso);
        T[3 * i + 2] = static_cast<float>(atom.occupancy);
        for (size_t d = 0; d < 3; ++d)
            P[3 * i + d] = static_cast<float>(atom.pos[d]);
    }
    *count = static_cast<int>(n);
    // The atoms that fitted are valid despite the error: with a capacity of 10 and 12 atoms, 10
    // are written and count is 10. The full number is given in the message only.
    if (n < atoms.size())
        return Report(DOVRIN_ERR_CAPACITY,
            "The atom buffer holds " + std::to_string(*capacity) + " of " + std::to_string(atoms.size()) + " atoms.");
    return DOVRIN_OK;
}

// Hands out a share of the current partition. The Slicing is const and is replaced as a whole, so
// callers can read it without the lock, and it stays alive even if another thread slices anew or
// calls TS_UNINIT meanwhile.
std::shared_ptr<const Slicing> CurrentSlicing()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().slicing;
}

// The slice numbered from 1 of the partition: 0 or an error code.
int FindSlice(const Slicing* slicing, const int* number, const Slice*& slice)
{
    // A null slicing means that TS_SETSLICE_EQUIDIST has not succeeded since the start or since
    // TS_UNINIT.
    if (!slicing)
        return Report(DOVRIN_ERR_NO_STRUCTURE, "The structure has not been sliced.");
    if (!number || *number < 1 || static_cast<size_t>(*number) > slicing->slices.size())
        return Report(DOVRIN_ERR_ARGUMENT, "Invalid slice number.");
    // The result points into the partition, so the caller must keep its shared pointer for as long
    // as it uses the slice. Number 1 is element 0.
    slice = &slicing->slices[static_cast<size_t>(*number - 1)];
    return DOVRIN_OK;
}
} // namespace

extern "C" {

// ---- Optional entry points ----

void TS_CSINIT(int* err)
{
    // Needs no setup; it just reports success.
    Guarded(err, [] { return DOVRIN_OK; });
}

// Reports through a flag, 1 for success and 0 for failure, not through an error code; the reason
// for a failure goes to the error text.
void TS_INIT(const unsigned* threads, int* ok)
{
    if (!ok)
        return;
    if (!threads || *threads < 1 || *threads > kMaxThreads) {
        Report(DOVRIN_ERR_ARGUMENT, "Invalid thread count.");
        *ok = 0;
        return;
    }
    // The count is only stored here; no threads are started.
    std::lock_guard<std::mutex> lock(State().mutex);
    State().threads = *threads;
    *ok = 1;
}

void TS_CSUNINIT(int* err)
{
    // Releases nothing; TS_UNINIT is the call that drops the stored data.
    Guarded(err, [] { return DOVRIN_OK; });
}

void TS_UNINIT(int* err)
{
    // Drops the structure and what was derived from it, but keeps the parameters and the thread
    // count. Calls still running on a shared partition or on shared amplitudes finish with their
    // own reference.
    Guarded(err, [] {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().calculation.reset();
        State().prepared.reset();
        State().slicing.reset();
        State().cell = Cell();
        return DOVRIN_OK;
    });
}

void TS_SEEDRAND(const int* seed, int* err)
{
    Guarded(err, [&] {
        if (!seed)
            return Report(DOVRIN_ERR_ARGUMENT, "Missing random seed.");
        // The conversion wraps modulo 2^32, so negative seeds are accepted as well: -1 becomes
        // 4294967295.
        SeedRandom(static_cast<uint32_t>(*seed));
        return DOVRIN_OK;
    });
}

// ---- Status, calculation data and error text ----

void TS_INITDATA(int* ok)
{
    // Guarded skips the body when its err is null, so a local code is used and the work is done
    // even if the caller passes no ok.
    int err = 0;
    Guarded(&err, [] {
        std::lock_guard<std::mutex> lock(State().mutex);
        // The data takes a copy of the parameters as they are now; setters called later change
        // State().parameters and not this copy. It is completed before it replaces earlier data,
        // so a failed allocation keeps the old one.
        auto data = std::make_unique<CalculationData>();
        data->parameters = State().parameters;
        State().calculation = std::move(data);
        return DOVRIN_OK;
    });
    if (ok)
        *ok = err == DOVRIN_OK ? 1 : 0;
}

void TS_UNINITDATA(int* ok)
{
    int err = 0;
    // Without calculation data there is nothing to release, and the call still succeeds.
    Guarded(&err, [] {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().calculation.reset();
        return DOVRIN_OK;
    });
    if (ok)
        *ok = err == DOVRIN_OK ? 1 : 0;
}

void TS_GETSTATUS(int* status)
{
    if (!status)
        return;
    // The status depends on the calculation data alone: it changes with TS_INITDATA and
    // TS_UNINITDATA or TS_UNINIT, not with loading or slicing a structure.
    std::lock_guard<std::mutex> lock(State().mutex);
    *status = State().calculation ? DOVRIN_STATUS_DATA : DOVRIN_STATUS_READY;
}

void TS_GETLASTERRMSG(const int* size, char* buffer, int* length)
{
    if (!length)
        return;
    // Handles exceptions itself instead of using Guarded, whose Report would replace the very text
    // being asked for. The text is not cleared by reading it.
    try {
        *length = CopyText(LastError(), size, buffer);
    } catch (...) {
        *length = 0;
    }
}

// The same function under a second export name.
void TS_GETLASTERRMSGCS(const int* size, char* buffer, int* length) { TS_GETLASTERRMSG(size, buffer, length); }

// ---- Parameters ----

void TS_SETWAVELENGTH(const float* wavelength, int* err)
{
    // The lambda dereferences the pointer only after Finite has found it non-null; the setters
    // below rely on the same order.
    SetParameter(err, Finite({ wavelength }), "the wavelength", [&](Parameters& p) { p.wavelength = *wavelength; });
}

void TS_SETAPERTURE(const float* aperture, int* err)
{
    SetParameter(err, Finite({ aperture }), "the aperture", [&](Parameters& p) { p.aperture = *aperture; });
}

void TS_SETSAMPLING(const float* sx, const float* sy, int* err)
{
    // Both values are checked together, so one bad value leaves the stored pair unchanged.
    SetParameter(err, Finite({ sx, sy }), "the sampling", [&](Parameters& p) {
        p.samplingX = *sx;
        p.samplingY = *sy;
    });
}

void TS_SETOBJTILT(const float* tx, const float* ty, int* err)
{
    SetParameter(err, Finite({ tx, ty }), "the object tilt", [&](Parameters& p) {
        p.tiltX = *tx;
        p.tiltY = *ty;
    });
}

void TS_SETSLICENUM(const int* slices, int* err)
{
    SetParameter(err, Counts({ slices }), "the number of slices", [&](Parameters& p) { p.slices = *slices; });
}

void TS_SETSTACKSIZE(const int* entries, int* err)
{
    SetParameter(err, Counts({ entries }), "the stack size", [&](Parameters& p) { p.stackSize = *entries; });
}

void TS_SETDIM(const int* nx, const int* ny, int* err)
{
    SetParameter(err, Counts({ nx, ny }), "the dimensions", [&](Parameters& p) {
        p.nx = *nx;
        p.ny = *ny;
    });
}

void TS_SETDETECTORFLAGS(const int* flag1, const int* flag2, const float* inner, const float* outer, int* err)
{
    // The flags may have any value and are tested for null only; the radii must be finite, but
    // their order is not checked.
    SetParameter(err, flag1 && flag2 && Finite({ inner, outer }), "the detector", [&](Parameters& p) {
        p.detectorFlag1 = *flag1;
        p.detectorFlag2 = *flag2;
        p.detectorInner = *inner;
        p.detectorOuter = *outer;
    });
}

void TS_SETPROPFLAGS(const int* flags, int* err)
{
    SetParameter(err, flags != nullptr, "the propagation flags", [&](Parameters& p) { p.propagationFlags = *flags; });
}

void TS_SETABSORPTIONPRM(const float* factor, int* err)
{
    SetParameter(err, Finite({ factor }), "the absorption factor", [&](Parameters& p) {
        p.absorption = *factor;
        // A fixed absorption reaches the gratings through the prepared amplitudes.
        std::shared_ptr<const PreparedSlices>& prepared = State().prepared;
        // The amplitudes are replaced by a new object, not altered, because a running TS_GETSLCPGR
        // may be reading the old one without the lock. Amplitudes prepared without fixed
        // absorption stay as they are.
        if (prepared && prepared->preparation().fixedAbsorption)
            prepared = std::make_shared<const PreparedSlices>(prepared->withAbsorption(*factor));
    });
}

// ---- Structure files ----

void TS_LOADCELL(const int* length, const char* name, const int* type, int* err)
{
    // Only the cell is replaced. An existing partition and its amplitudes go on describing the
    // structure they were made from until TS_SETSLICE_EQUIDIST is called again.
    Guarded(err, [&] {
        std::string path;
        if (int error = StructureFile(length, name, type, path))
            return error;
        // Read outside the lock into a cell of its own, so that a failure keeps the current one.
        Cell loaded;
        FileResult result = *type == DOVRIN_FILE_CEL ? ReadCel(path, loaded) : ReadCif(path, loaded);
        if (result.error)
            return Report(result.error, result.message);
        // Values adjusted on the way in are told through the error text, the one text channel of the library.
        if (!result.message.empty())
            SetLastError(result.message);
        // The lock covers just the move, so other calls are not held up while the file is read.
        std::lock_guard<std::mutex> lock(State().mutex);
        State().cell = std::move(loaded);
        return DOVRIN_OK;
    });
}

// The text of the current structure as a file of type: 0 or an error code.
int StructureText(const int* type, std::string& text)
{
    // Checked here as well, because TS_SAVECELLSTREAM does not go through StructureFile.
    if (!type || (*type != DOVRIN_FILE_CEL && *type != DOVRIN_FILE_CIF))
        return Report(DOVRIN_ERR_ARGUMENT, "Unknown structure file type.");
    // Works on a copy, so that the lock is not held while the text is composed.
    Cell cell;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        cell = State().cell;
    }
    if (!cell.valid())
        return Report(DOVRIN_ERR_NO_STRUCTURE, "No structure to save.");
    const FileResult result = *type == DOVRIN_FILE_CEL ? CelText(cell, text) : CifText(cell, text);
    // Through Report, a message that comes with success is dropped here, while TS_LOADCELL passes
    // it on.
    return Report(result.error, result.message);
}

void TS_SAVECELL(const int* length, const char* name, const int* type, int* err)
{
    Guarded(err, [&] {
        std::string path, text;
        if (int error = StructureFile(length, name, type, path))
            return error;
        // The whole text exists before the file is touched, so a missing structure or a failed
        // conversion leaves a file already under that name alone.
        if (int error = StructureText(type, text))
            return error;
        const FileResult result = WriteTextFile(path, text);
        return Report(result.error, result.message);
    });
}

void TS_SAVECELLSTREAM(FILE* stream, const int* type, int* err)
{
    Guarded(err, [&] {
        std::string text;
        if (!stream)
            return Report(DOVRIN_ERR_ARGUMENT, "Missing stream.");
        if (int error = StructureText(type, text))
            return error;
        const FileResult result = WriteTextStream(stream, text);
        return Report(result.error, result.message);
    });
}

// ---- Cell and atoms ----

void TS_GETCELLINFO(float* lengths, float* angles, int* atoms, int* err)
{
    Guarded(err, [&] {
        if (!lengths || !angles || !atoms)
            return Report(DOVRIN_ERR_ARGUMENT, "Missing cell information buffer.");
        std::lock_guard<std::mutex> lock(State().mutex);
        const Cell& cell = State().cell;
        // The outputs are cleared before the cell is checked, so a caller that ignores the error
        // reads zeros. The atom count is 0 too when atoms are set but the cell parameters do not
        // yet form a cell.
        for (int d = 0; d < 3; ++d)
            lengths[d] = angles[d] = 0.0f;
        *atoms = 0;
        if (!cell.valid())
            return Report(DOVRIN_ERR_NO_STRUCTURE, "No structure data.");
        for (int d = 0; d < 3; ++d) {
            lengths[d] = static_cast<float>(cell.lengths[d]);
            angles[d] = static_cast<float>(cell.angles[d]);
        }
        *atoms = static_cast<int>(cell.atoms.size());
        return DOVRIN_OK;
    });
}

void TS_GETCELLATOMS(const int* capacity, int* count, int* Z, float* T, float* P, int* err)
{
    Guarded(err, [&] {
        // Reads the live cell and not a snapshot, so the lock has to last for the whole copy. The
        // cell parameters are not checked: atoms can be fetched before TS_SETCELLPRM, and an empty
        // list gives count 0 and success.
        std::lock_guard<std::mutex> lock(State().mutex);
        return CopyAtoms(State().cell.atoms, capacity, count, Z, T, P);
    });
}

void TS_SETCELLATOMS(const int* count, const int* written, const int* Z, const float* T, const float* P, int* err)
{
    Guarded(err, [&] {
        // count is the size of the caller's arrays and written the number of entries in use: with
        // 100 and 40 the first 40 are read. A written of 0 empties the atom list.
        if (!count || !written || *written < 0 || *count < *written)
            return Report(DOVRIN_ERR_ARGUMENT, "Invalid atom count.");
        const size_t n = static_cast<size_t>(*written);
        if (n > kMaxAtoms)
            return Report(DOVRIN_ERR_TOO_LARGE, "Too many atoms.");
        if (n > 0 && (!Z || !T || !P))
            return Report(DOVRIN_ERR_ARGUMENT, "Missing atom buffer.");
        // The list is built apart and swapped in at the end, so one invalid atom leaves the stored
        // atoms as they were. The message numbers atoms from 1.
        std::vector<Atom> atoms(n);
        for (size_t i = 0; i < n; ++i) {
            if (!ValidAtom(Z[i], T + 3 * i, P + 3 * i))
                return Report(DOVRIN_ERR_ARGUMENT, "Invalid atom " + std::to_string(i + 1) + ".");
            atoms[i].z = Z[i];
            atoms[i].charge = T[3 * i];
            atoms[i].biso = T[3 * i + 1];
            atoms[i].occupancy = T[3 * i + 2];
            for (size_t d = 0; d < 3; ++d)
                atoms[i].pos[d] = P[3 * i + d];
        }
        std::lock_guard<std::mutex> lock(State().mutex);
        State().cell.atoms = std::move(atoms);
        return DOVRIN_OK;
    });
}

void TS_SETCELLPRM(const float* lengths, const float* angles, int* err)
{
    Guarded(err, [&] {
        if (!lengths || !angles)
            return Report(DOVRIN_ERR_ARGUMENT, "Missing cell parameters.");
        // The values are tried on a separate cell first, so a set that fails valid() does not
        // reach the stored one.
        Cell probe;
        for (int d = 0; d < 3; ++d) {
            probe.lengths[d] = lengths[d];
            probe.angles[d] = angles[d];
        }
        if (!probe.valid())
            return Report(DOVRIN_ERR_GEOMETRY, "The cell lengths and angles do not form a cell.");
        std::lock_guard<std::mutex> lock(State().mutex);
        // Only the geometry is taken over; the atoms keep their stored positions, and an existing
        // partition is not redone.
        State().cell.lengths = probe.lengths;
        State().cell.angles = probe.angles;
        return DOVRIN_OK;
    });
}

void TS_SHIFTATOMS(const float* shift, int* err)
{
    Guarded(err, [&] {
        if (!shift)
            return Report(DOVRIN_ERR_ARGUMENT, "Missing shift.");
        // The operation works on the stored cell itself, so the lock is held until it is done. The
        // same goes for TS_ORIENTCELL2 and TS_DICEPARTIALOCC.
        std::lock_guard<std::mutex> lock(State().mutex);
        OperationResult result = ShiftAtoms(State().cell, { shift[0], shift[1], shift[2] });
        return Report(result.error, result.message);
    });
}

void TS_ORIENTCELL2(const float* pu, const float* pv, const float* pw, const float* uu, const float* uv,
    const float* uw, const float* a, const float* b, const float* c, int* err)
{
    Guarded(err, [&] {
        if (!pu || !pv || !pw || !uu || !uv || !uw || !a || !b || !c)
            return Report(DOVRIN_ERR_ARGUMENT, "Missing orientation parameter.");
        std::lock_guard<std::mutex> lock(State().mutex);
        // The nine scalars are passed on as three triples in argument order: p, u, then a, b and
        // c.
        OperationResult result = OrientCell(State().cell, { *pu, *pv, *pw }, { *uu, *uv, *uw }, { *a, *b, *c });
        return Report(result.error, result.message);
    });
}

void TS_DICEPARTIALOCC(const float* distance, int* err)
{
    Guarded(err, [&] {
        if (!distance)
            return Report(DOVRIN_ERR_ARGUMENT, "Missing site distance.");
        std::lock_guard<std::mutex> lock(State().mutex);
        OperationResult result = DicePartialOccupancies(State().cell, *distance);
        return Report(result.error, result.message);
    });
}

// ---- Slicing, scattering amplitudes and phase gratings ----

void TS_SETSLICE_EQUIDIST(int* slices, const int* reverse, int* err)
{
    Guarded(err, [&] {
        if (!slices || !reverse)
            return Report(DOVRIN_ERR_ARGUMENT, "Missing slicing argument.");
        // slices is both input and output: the request is read before the value is cleared, so a
        // failing call leaves 0.
        const int requested = *slices;
        *slices = 0;
        // A request of 0 is passed on to SliceCell, and the number handed back is that of the
        // slices it made, so callers should use the returned value.
        if (requested < 0)
            return Report(DOVRIN_ERR_ARGUMENT, "Invalid number of slices.");
        if (requested > kMaxSlices)
            return Report(DOVRIN_ERR_TOO_LARGE, "Too many slices.");
        std::lock_guard<std::mutex> lock(State().mutex);
        if (!State().cell.valid())
            return Report(DOVRIN_ERR_NO_STRUCTURE, "No structure data.");
        // The new partition is complete before anything is dropped; if SliceCell throws, the old
        // partition and its amplitudes stay in use.
        auto slicing = std::make_shared<const Slicing>(SliceCell(State().cell, requested, *reverse != 0));
        // The amplitudes belong to the old partition. If they were kept, TS_GETSLCPGR would go on
        // returning gratings of the old slices under the new numbers.
        State().prepared.reset();
        State().slicing = slicing;
        *slices = static_cast<int>(slicing->slices.size());
        return DOVRIN_OK;
    });
}

void TS_SUGGESTSLCEQUI(const float* minThickness, int* count, int* err)
{
    Guarded(err, [&] {
        // Finite comes before the comparison because it also rules out null. Unlike
        // TS_GETSLICEAUTO, this call refuses a thickness of 0.
        if (!count || !Finite({ minThickness }) || !(*minThickness > 0.0f))
            return Report(DOVRIN_ERR_ARGUMENT, "Invalid minimum slice thickness.");
        std::lock_guard<std::mutex> lock(State().mutex);
        if (!State().cell.valid())
            return Report(DOVRIN_ERR_NO_STRUCTURE, "No structure data.");
        *count = SuggestEquidistantSlices(State().cell, *minThickness);
        return DOVRIN_OK;
    });
}

void TS_GETSLICEAUTO(
    int* slices, float* boundaries, const int* capacity, const float* minThickness, const int* reverse, int* err)
{
    // Cleared outside Guarded, so it is 0 even when err is null.
    if (slices)
        *slices = 0;
    Guarded(err, [&] {
        if (!slices || !capacity || *capacity < 0 || !reverse || !Finite({ minThickness }) || *minThickness < 0.0f)
            return Report(DOVRIN_ERR_ARGUMENT, "Invalid automatic slicing argument.");
        // The boundaries are only handed to the caller; the current partition is neither used nor
        // changed.
        std::vector<double> bounds;
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            if (!State().cell.valid())
                return Report(DOVRIN_ERR_NO_STRUCTURE, "No structure data.");
            bounds = AutomaticBoundaries(State().cell, *minThickness, nullptr);
        }
        // n slices have n + 1 boundaries, of which the last is not returned. For bounds 0, 0.2,
        // 0.6, 1 the result is 0, 0.2, 0.6; reversed it is 0, then 1 - 0.6 = 0.4 and 1 - 0.2 =
        // 0.8.
        const size_t n = bounds.size() - 1;
        // Unlike CopyAtoms, this writes nothing when the buffer is too small, and slices stays 0.
        if (n > static_cast<size_t>(*capacity))
            return Report(DOVRIN_ERR_CAPACITY,
                "The boundary buffer holds " + std::to_string(*capacity) + " of " + std::to_string(n) + " values.");
        if (!boundaries)
            return Report(DOVRIN_ERR_ARGUMENT, "Missing boundary buffer.");
        // Reversed, the slices start at the top of the cell: the boundaries are given from there.
        for (size_t k = 0; k < n; ++k)
            boundaries[k] = static_cast<float>(*reverse ? (k == 0 ? 0.0 : 1.0 - bounds[n - k]) : bounds[k]);
        *slices = static_cast<int>(n);
        return DOVRIN_OK;
    });
}

void TS_GETSLCINFO(const int* slice, float* thickness, int* unused1, int* unused2, int* atoms, int* err)
{
    Guarded(err, [&] {
        // The two unused outputs must still be valid pointers, since they are set to 0 below.
        if (!thickness || !unused1 || !unused2 || !atoms)
            return Report(DOVRIN_ERR_ARGUMENT, "Missing slice information buffer.");
        *thickness = 0.0f;
        *unused1 = *unused2 = *atoms = 0;
        const Slice* s = nullptr;
        // Held until the end of the body, because s points into it.
        std::shared_ptr<const Slicing> slicing = CurrentSlicing();
        if (int error = FindSlice(slicing.get(), slice, s))
            return error;
        *thickness = static_cast<float>(s->thickness);
        *atoms = static_cast<int>(s->atoms.size());
        return DOVRIN_OK;
    });
}

void TS_CREATESLCTITLE(const int* slice, const int* size, char* title, int* err)
{
    Guarded(err, [&] {
        if (!size || !title || *size < 1)
            return Report(DOVRIN_ERR_ARGUMENT, "Missing title buffer.");
        // Set before the slice is looked up, so the title is an empty string when the lookup
        // fails.
        title[0] = '\0';
        const Slice* s = nullptr;
        std::shared_ptr<const Slicing> slicing = CurrentSlicing();
        if (int error = FindSlice(slicing.get(), slice, s))
            return error;
        // Slice 3 of 12 with a thickness of 0.19525 gives "slice 003 of 012, 0.19525 nm".
        const std::string text
            = FormatC("slice %03d of %03d, %.5f nm", *slice, static_cast<int>(slicing->slices.size()), s->thickness);
        // One byte is kept for the terminator, so unlike CopyText a title that is too long is cut
        // and still terminated. A size of 1 gives an empty string.
        const size_t n = std::min(text.size(), static_cast<size_t>(*size) - 1);
        std::memcpy(title, text.data(), n);
        title[n] = '\0';
        return DOVRIN_OK;
    });
}

void TS_GETSLICEATOMS(const int* slice, const int* capacity, int* count, int* Z, float* T, float* P, int* err)
{
    Guarded(err, [&] {
        // Cleared here too, because FindSlice can fail before CopyAtoms gets to do it.
        if (count)
            *count = 0;
        const Slice* s = nullptr;
        std::shared_ptr<const Slicing> slicing = CurrentSlicing();
        if (int error = FindSlice(slicing.get(), slice, s))
            return error;
        return CopyAtoms(s->atoms, capacity, count, Z, T, P);
    });
}

void TS_PREPARE_SCATTAMPS(const int* nx, const int* ny, const int* debyeWaller, const int* absorptionPotential,
    const int* fixedAbsorption, const float* absorption, const float* wavelength, int* err)
{
    Guarded(err, [&] {
        if (!nx || !ny || !debyeWaller || !absorptionPotential || !fixedAbsorption
            || !Finite({ absorption, wavelength }))
            return Report(DOVRIN_ERR_ARGUMENT, "Missing or invalid preparation argument.");
        // Needs a partition from TS_SETSLICE_EQUIDIST and has to come before TS_GETSLCPGR. Slicing
        // again discards the result, so the preparation must then be repeated.
        std::shared_ptr<const Slicing> slicing = CurrentSlicing();
        if (!slicing)
            return Report(DOVRIN_ERR_NO_STRUCTURE, "The structure has not been sliced.");
        // The settings come from the arguments alone; the wavelength and absorption stored by the
        // setters are not read here.
        GratingPreparation preparation;
        preparation.nx = *nx;
        preparation.ny = *ny;
        preparation.debyeWaller = *debyeWaller != 0;
        preparation.absorptionPotential = *absorptionPotential != 0;
        preparation.fixedAbsorption = *fixedAbsorption != 0;
        preparation.absorption = *absorption;
        preparation.wavelength = *wavelength;
        // Made outside the lock: the absorptive form factors take a while.
        std::shared_ptr<const PreparedSlices> prepared;
        // Turns a refused setting into an argument error with its own text; left to Guarded it
        // would be an internal error.
        try {
            prepared = std::make_shared<const PreparedSlices>(*slicing, preparation);
        } catch (const std::invalid_argument& e) {
            return Report(DOVRIN_ERR_ARGUMENT, e.what());
        }
        std::lock_guard<std::mutex> lock(State().mutex);
        // Comparing the pointers is enough: the local reference keeps the old partition alive, so
        // a new one cannot have the same address. TS_UNINIT during the preparation is caught as
        // well, because the stored pointer is then null.
        if (State().slicing != slicing)
            return Report(DOVRIN_ERR_ARGUMENT, "The structure was sliced anew during the preparation.");
        State().prepared = std::move(prepared);
        return DOVRIN_OK;
    });
}

void TS_GETSLCPGR(const int* slice, const int* nx, const int* ny, const int* one1, const int* one2,
    const int* absorptionPotential, const int* frozenLattice, const int* debyeWaller, const float* wavelength,
    float* buffer, int* err)
{
    Guarded(err, [&] {
        if (!nx || !ny || !one1 || !one2 || !absorptionPotential || !frozenLattice || !debyeWaller || !buffer
            || !Finite({ wavelength }))
            return Report(DOVRIN_ERR_ARGUMENT, "Missing or invalid phase grating argument.");
        if (*one1 != 1 || *one2 != 1)
            return Report(DOVRIN_ERR_ARGUMENT, "Only single repeats of the slice are supported.");
        // A shared reference taken under the lock lets the grating be computed without it, while
        // other calls replace the stored amplitudes.
        std::shared_ptr<const PreparedSlices> prepared;
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            prepared = State().prepared;
        }
        if (!prepared)
            return Report(DOVRIN_ERR_NO_STRUCTURE, "The scattering amplitudes have not been prepared.");
        if (*nx != prepared->preparation().nx || *ny != prepared->preparation().ny)
            return Report(DOVRIN_ERR_ARGUMENT, "The grid differs from the one the amplitudes were prepared for.");
        // The number is checked against the amplitudes in hand, not against the current partition,
        // which may have been replaced since.
        if (!slice || *slice < 1 || *slice > static_cast<int>(prepared->slices()))
            return Report(DOVRIN_ERR_ARGUMENT, "Invalid slice number.");
        // These switches and the wavelength belong to this one request and leave the stored
        // preparation unchanged.
        GratingRequest request;
        request.absorptionPotential = *absorptionPotential != 0;
        request.frozenLattice = *frozenLattice != 0;
        request.debyeWaller = *debyeWaller != 0;
        request.wavelength = *wavelength;
        try {
            prepared->Grating(static_cast<size_t>(*slice - 1), request, buffer);
        } catch (const std::invalid_argument& e) {
            return Report(DOVRIN_ERR_ARGUMENT, e.what());
        }
        return DOVRIN_OK;
    });
}

void TS_GETSLCPOT(const int* slice, const int* nx, const int* ny, float* buffer, int* err)
{
    Guarded(err, [&] {
        if (!nx || !ny || !buffer)
            return Report(DOVRIN_ERR_ARGUMENT, "Missing potential argument.");
        std::shared_ptr<const Slicing> slicing;
        std::shared_ptr<const PreparedSlices> prepared;
        {
            // Both are read under one lock, so they belong together: slicing anew drops the
            // amplitudes, and a preparation is stored only for the current partition. A slice
            // number valid for one is therefore valid for the other.
            std::lock_guard<std::mutex> lock(State().mutex);
            slicing = State().slicing;
            prepared = State().prepared;
        }
        const Slice* s = nullptr;
        if (int error = FindSlice(slicing.get(), slice, s))
            return error;
        try {
            // Another grid than the prepared one gets amplitudes of its own, with the prepared damping.
            if (!prepared || prepared->preparation().nx != *nx || prepared->preparation().ny != *ny) {
                GratingPreparation preparation;
                preparation.nx = *nx;
                preparation.ny = *ny;
                // Without an earlier preparation the damping is off.
                preparation.debyeWaller = prepared && prepared->preparation().debyeWaller;
                preparation.wavelength = 1.0; // not used by the potential
                // Replaces the local reference only. The stored amplitudes keep their grid for
                // TS_GETSLCPGR, and a further call with this other grid computes its own again.
                prepared = std::make_shared<const PreparedSlices>(*slicing, preparation);
            }
            prepared->Potential(static_cast<size_t>(*slice - 1), buffer);
        } catch (const std::invalid_argument& e) {
            return Report(DOVRIN_ERR_ARGUMENT, e.what());
        }
        return DOVRIN_OK;
    });
}

void TS_APPLYPSPATIALCOH(float* image, const int* nx, const int* ny, const float* px, const float* py,
    const float* source, const int* profile, int* ok)
{
    int err = 0;
    // Works on the caller's image alone and takes no lock. Since ok can only be 1 or 0, the reason
    // for a failure has to be read with TS_GETLASTERRMSG.
    Guarded(&err, [&] {
        if (!image || !nx || !ny || !profile || !Finite({ px, py, source }))
            return Report(DOVRIN_ERR_ARGUMENT, "Missing or invalid convolution argument.");
        // GridProblem returns a text that is empty for a usable grid, so a first character other
        // than zero means a problem.
        if (*GridProblem(*nx, *ny))
            return Report(DOVRIN_ERR_ARGUMENT, GridProblem(*nx, *ny));
        if (!ConvolveSourceProfile(image, *nx, *ny, *px, *py, *source, *profile))
            return Report(DOVRIN_ERR_ARGUMENT, "Invalid pixel size or source profile.");
        return DOVRIN_OK;
    });
    if (ok)
        *ok = err == DOVRIN_OK ? 1 : 0;
}

// ---- Exports the program never calls ----

#define DOVRIN_UNSUPPORTED(name)                                                                                       \
    void name(int* err)                                                                                                \
    {                                                                                                                  \
        Guarded(err, [] { return Unsupported(#name); });                                                               \
    }
// Each line defines an export that takes only err and puts its own name into the message: TS_START
// reports "TS_START is not supported by ...".
DOVRIN_UNSUPPORTED(TS_SETINCWAVE)
DOVRIN_UNSUPPORTED(TS_OFFSETINCWAVE)
DOVRIN_UNSUPPORTED(TS_PREPARESLICE)
DOVRIN_UNSUPPORTED(TS_PREPAREPROPS)
DOVRIN_UNSUPPORTED(TS_PREPAREDETECTORS)
DOVRIN_UNSUPPORTED(TS_SETSTACK)
DOVRIN_UNSUPPORTED(TS_START)
DOVRIN_UNSUPPORTED(TS_STOP)
DOVRIN_UNSUPPORTED(TS_NEXTSLICE)
DOVRIN_UNSUPPORTED(TS_GETCURSLICENUM)
DOVRIN_UNSUPPORTED(TS_GETCURWAVEFS)
DOVRIN_UNSUPPORTED(TS_GETCURWAVERS)
DOVRIN_UNSUPPORTED(TS_GETCURWAVEFSPOWER)
DOVRIN_UNSUPPORTED(TS_GETCURWAVERSPOWER)
DOVRIN_UNSUPPORTED(TS_GETCURWAVERSREAL)
DOVRIN_UNSUPPORTED(TS_GETCURWAVERSIMAG)
DOVRIN_UNSUPPORTED(TS_GETCURWAVEDETREAD)
DOVRIN_UNSUPPORTED(TS_GETREADDETSERIES)
DOVRIN_UNSUPPORTED(TS_SETDETSENSPROFILE)
DOVRIN_UNSUPPORTED(TS_LOADCELLINFO)
DOVRIN_UNSUPPORTED(TS_GETSLCPRO)
DOVRIN_UNSUPPORTED(TS_GETRAND)
DOVRIN_UNSUPPORTED(TS_ORIENTCELL)
#undef DOVRIN_UNSUPPORTED

} // extern "C"
