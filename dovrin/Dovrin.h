/* Dovrin slice library: the interface contract of libDovrin.so.
 *
 * The program loads the library at run time and binds the exports below by name. Rules for every export:
 * - Plain C functions; every argument is passed by address, numbers included (int and float are 32-bit,
 *   "flag" is an int 0/1, buffers are passed as the address of their first element).
 * - The last argument is an int out-argument (error code or ok flag, as stated per export). The export writes it
 *   on every path, also on failure, so a caller's preset (0 or -1) never survives a call.
 * - Error codes: 0 success, a positive DOVRIN_ERR_* value on failure. Ok flags: non-zero success, 0 failure.
 * - The text of the last failure is process-global and guarded by a lock; it is fetched with
 *   TS_GETLASTERRMSG or TS_GETLASTERRMSGCS, normally into a 1024-byte buffer.
 * - Texts passed in (file names) are a length and characters without a terminating zero.
 * - Units: lengths in nm, cell angles in degrees, Biso in nm^2, wavelength in nm, apertures and detector
 *   radii in mrad, object tilts in degrees (as the program holds them).
 *
 * Library state:
 * - The current structure (the cell with its atoms), its slicing and its scattering amplitudes. They live until
 *   replaced or until TS_UNINIT; TS_INITDATA and TS_UNINITDATA do not touch them.
 * - The parameters stored by the setters; they survive TS_INITDATA and TS_UNINITDATA as well, because the
 *   program sets them between the two calls.
 * - The calculation data of one run, created by TS_INITDATA (from a snapshot of the parameters) and released
 *   by TS_UNINITDATA. TS_GETSTATUS tells whether it is held.
 *
 * Atom arrays (TS_GETCELLATOMS, TS_SETCELLATOMS, TS_GETSLICEATOMS): per atom i
 *   Z[i]          atomic number (1 .. 118)
 *   T[3i .. 3i+2] ionic charge, Biso [nm^2], occupancy (0 .. 1)
 *   P[3i .. 3i+2] fractional x, y, z of the cell
 */
#ifndef DOVRIN_DOVRIN_H
#define DOVRIN_DOVRIN_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DOVRIN_EXPORT __attribute__((visibility("default")))

/* TS_GETSTATUS values */
#define DOVRIN_STATUS_READY 1 /* initialised, no calculation data held */
#define DOVRIN_STATUS_DATA 2 /* calculation data held: TS_UNINITDATA releases it */

/* Error codes (positive on failure) */
#define DOVRIN_OK 0
#define DOVRIN_ERR_ARGUMENT 1 /* an argument is out of range or a buffer is missing */
#define DOVRIN_ERR_NO_STRUCTURE 2 /* no structure is held */
#define DOVRIN_ERR_FILE 3 /* a file could not be opened, read or written */
#define DOVRIN_ERR_FORMAT 4 /* a structure file is malformed */
#define DOVRIN_ERR_CAPACITY 5 /* the caller's buffer is too small for the result */
#define DOVRIN_ERR_TOO_LARGE 6 /* the result would exceed the library's size limits, or memory ran out */
#define DOVRIN_ERR_GEOMETRY 7 /* axes parallel or zero, cell sizes of 0 or below, degenerate cell */
#define DOVRIN_ERR_UNSUPPORTED 8 /* the export is not supported by this library */
#define DOVRIN_ERR_INTERNAL 9 /* unexpected internal failure */

/* Structure file types of TS_LOADCELL and TS_SAVECELL */
#define DOVRIN_FILE_CEL 1
#define DOVRIN_FILE_CIF 2

/* ---- Optional entry points ---- */
DOVRIN_EXPORT void TS_CSINIT(int* err); /* err 0: ready */
DOVRIN_EXPORT void TS_INIT(const unsigned* threads, int* ok); /* threads >= 1 accepted: ok 1 */
DOVRIN_EXPORT void TS_CSUNINIT(int* err); /* err 0 */
DOVRIN_EXPORT void TS_UNINIT(int* err); /* releases calculation data and structure; err 0 */
/* Seeds the calling thread's random generator (frozen-lattice displacements of TS_GETSLCPGR, TS_DICEPARTIALOCC)
 * from the 32 bits of seed: the same seed repeats the same draws on that thread. Other threads keep their own
 * generators, seeded from the clock until they call this. err 0, DOVRIN_ERR_ARGUMENT for a missing seed.
 * Absent from older libraries: look it up like TS_CSINIT. */
DOVRIN_EXPORT void TS_SEEDRAND(const int* seed, int* err);
/* Writes the current structure as TS_SAVECELL does, into a stream the caller opened: the caller's own file
 * (such as a temporary file it puts in place when whole), written and flushed but left open. err 0, or
 * DOVRIN_ERR_FILE when a write or the flush failed. Absent from older libraries: look it up like TS_CSINIT. */
DOVRIN_EXPORT void TS_SAVECELLSTREAM(FILE* stream, const int* type, int* err);

/* ---- Status, calculation data and error text ---- */
DOVRIN_EXPORT void TS_INITDATA(int* ok); /* (re)creates the calculation data; status becomes 2; ok 1 */
DOVRIN_EXPORT void TS_UNINITDATA(int* ok); /* releases the calculation data; status becomes 1; ok 1 */
DOVRIN_EXPORT void TS_GETSTATUS(int* status);
/* Copies at most size characters of the last error text into buffer (a terminating zero only when it fits);
 * length receives the number of characters copied, 0 when there is no error text. */
DOVRIN_EXPORT void TS_GETLASTERRMSG(const int* size, char* buffer, int* length);
DOVRIN_EXPORT void TS_GETLASTERRMSGCS(const int* size, char* buffer, int* length);

/* ---- Parameters of a calculation (stored; err 0, or DOVRIN_ERR_ARGUMENT for a non-finite number or a
 * negative count, which leaves the stored value) ---- */
DOVRIN_EXPORT void TS_SETWAVELENGTH(const float* wavelength, int* err); /* nm */
DOVRIN_EXPORT void TS_SETAPERTURE(const float* aperture, int* err); /* mrad */
DOVRIN_EXPORT void TS_SETSAMPLING(const float* sx, const float* sy, int* err); /* nm/pixel */
DOVRIN_EXPORT void TS_SETOBJTILT(const float* tx, const float* ty, int* err); /* degrees */
DOVRIN_EXPORT void TS_SETSLICENUM(const int* slices, int* err);
DOVRIN_EXPORT void TS_SETSTACKSIZE(const int* entries, int* err);
DOVRIN_EXPORT void TS_SETDIM(const int* nx, const int* ny, int* err); /* pixels */
DOVRIN_EXPORT void TS_SETDETECTORFLAGS(
    const int* flag1, const int* flag2, const float* inner, const float* outer, int* err); /* radii in mrad */
DOVRIN_EXPORT void TS_SETPROPFLAGS(const int* flags, int* err);
DOVRIN_EXPORT void TS_SETABSORPTIONPRM(const float* factor, int* err);

/* ---- Structure files ----
 * Reads the file into the current structure; a failed load keeps the previous structure. A load that had to adjust
 * values (an occupancy above 1, a negative displacement parameter) succeeds and leaves a description of what it
 * changed as the last error text. */
DOVRIN_EXPORT void TS_LOADCELL(const int* length, const char* name, const int* type, int* err);
/* Writes the current structure (CIF in P1). */
DOVRIN_EXPORT void TS_SAVECELL(const int* length, const char* name, const int* type, int* err);

/* ---- Cell and atoms ---- */
/* lengths a, b, c [nm], angles alpha, beta, gamma [deg], number of atoms; DOVRIN_ERR_NO_STRUCTURE (outputs
 * zeroed) while no cell is held. */
DOVRIN_EXPORT void TS_GETCELLINFO(float* lengths, float* angles, int* atoms, int* err);
/* Writes min(capacity, atoms) atoms and their number into count; DOVRIN_ERR_CAPACITY when not all fitted. */
DOVRIN_EXPORT void TS_GETCELLATOMS(const int* capacity, int* count, int* Z, float* T, float* P, int* err);
/* Replaces the atom list by the first `written` atoms of the arrays (0 clears it); count is the caller's total
 * and must not be below written. An invalid atom leaves the list unchanged. */
DOVRIN_EXPORT void TS_SETCELLATOMS(
    const int* count, const int* written, const int* Z, const float* T, const float* P, int* err);
/* Replaces the cell lengths and angles; the fractional coordinates of the atoms stay. */
DOVRIN_EXPORT void TS_SETCELLPRM(const float* lengths, const float* angles, int* err);
/* Adds the shift (in units of the cell axes) to every atom and wraps the coordinates into [0, 1). */
DOVRIN_EXPORT void TS_SHIFTATOMS(const float* shift, int* err);
/* Replaces the cell by an orthogonal a x b x c cell [nm]: z along the projection axis [u v w], y along the up axis
 * made perpendicular to it, x = y cross z; filled with the periodic images of the atoms (images of one atom that
 * meet across a face merged). */
DOVRIN_EXPORT void TS_ORIENTCELL2(const float* pu, const float* pv, const float* pw, const float* uu, const float* uv,
    const float* uw, const float* a, const float* b, const float* c, int* err);
/* Atoms within `distance` [nm] of a site's first atom form one site; per site one species (probability = its occupancy) or a
 * vacancy is drawn; the drawn atom gets occupancy 1. A new draw on every call (per-thread generator). */
DOVRIN_EXPORT void TS_DICEPARTIALOCC(const float* distance, int* err);

/* ---- Slicing, scattering amplitudes and phase gratings (README.md: partition, units, absorption) ----
 * TS_SETSLICE_EQUIDIST: slices in: 0 automatic or the number of equal slices; out: the number made (0 on failure).
 * TS_GETSLICEAUTO: the automatic partition's boundaries (fractions of c, the first 0; from the top when reversed);
 * DOVRIN_ERR_CAPACITY with slices 0 when they do not fit.
 * TS_PREPARE_SCATTAMPS prepares the current partition for one grid; slicing anew drops the preparation.
 * TS_GETSLCPGR is re-entrant: any number of threads may call it at once, each with its own buffer. */
DOVRIN_EXPORT void TS_SETSLICE_EQUIDIST(int* slices, const int* reverse, int* err);
DOVRIN_EXPORT void TS_SUGGESTSLCEQUI(const float* minThickness, int* count, int* err);
DOVRIN_EXPORT void TS_GETSLICEAUTO(
    int* slices, float* boundaries, const int* capacity, const float* minThickness, const int* reverse, int* err);
DOVRIN_EXPORT void TS_GETSLCINFO(const int* slice, float* thickness, int* unused1, int* unused2, int* atoms, int* err);
DOVRIN_EXPORT void TS_CREATESLCTITLE(const int* slice, const int* size, char* title, int* err);
DOVRIN_EXPORT void TS_GETSLICEATOMS(
    const int* slice, const int* capacity, int* count, int* Z, float* T, float* P, int* err);
DOVRIN_EXPORT void TS_PREPARE_SCATTAMPS(const int* nx, const int* ny, const int* debyeWaller,
    const int* absorptionPotential, const int* fixedAbsorption, const float* absorption, const float* wavelength,
    int* err);
/* Phase grating of a slice (from 1): ny * nx complex values (real, imaginary), x fastest. */
DOVRIN_EXPORT void TS_GETSLCPGR(const int* slice, const int* nx, const int* ny, const int* one1, const int* one2,
    const int* absorptionPotential, const int* frozenLattice, const int* debyeWaller, const float* wavelength,
    float* buffer, int* err);
/* Projected potential of a slice (from 1) on an ny * nx grid [V nm], x fastest. */
DOVRIN_EXPORT void TS_GETSLCPOT(const int* slice, const int* nx, const int* ny, float* buffer, int* err);
/* Spatial-coherence convolution of a scan image in place; ok 1 on success. */
DOVRIN_EXPORT void TS_APPLYPSPATIALCOH(float* image, const int* nx, const int* ny, const float* px, const float* py,
    const float* source, const int* profile, int* ok);

/* ---- Exports the program binds but never calls: they take only the error argument and report
 * DOVRIN_ERR_UNSUPPORTED. ---- */
DOVRIN_EXPORT void TS_SETINCWAVE(int* err);
DOVRIN_EXPORT void TS_OFFSETINCWAVE(int* err);
DOVRIN_EXPORT void TS_PREPARESLICE(int* err);
DOVRIN_EXPORT void TS_PREPAREPROPS(int* err);
DOVRIN_EXPORT void TS_PREPAREDETECTORS(int* err);
DOVRIN_EXPORT void TS_SETSTACK(int* err);
DOVRIN_EXPORT void TS_START(int* err);
DOVRIN_EXPORT void TS_STOP(int* err);
DOVRIN_EXPORT void TS_NEXTSLICE(int* err);
DOVRIN_EXPORT void TS_GETCURSLICENUM(int* err);
DOVRIN_EXPORT void TS_GETCURWAVEFS(int* err);
DOVRIN_EXPORT void TS_GETCURWAVERS(int* err);
DOVRIN_EXPORT void TS_GETCURWAVEFSPOWER(int* err);
DOVRIN_EXPORT void TS_GETCURWAVERSPOWER(int* err);
DOVRIN_EXPORT void TS_GETCURWAVERSREAL(int* err);
DOVRIN_EXPORT void TS_GETCURWAVERSIMAG(int* err);
DOVRIN_EXPORT void TS_GETCURWAVEDETREAD(int* err);
DOVRIN_EXPORT void TS_GETREADDETSERIES(int* err);
DOVRIN_EXPORT void TS_SETDETSENSPROFILE(int* err);
DOVRIN_EXPORT void TS_LOADCELLINFO(int* err);
DOVRIN_EXPORT void TS_GETSLCPRO(int* err);
DOVRIN_EXPORT void TS_GETRAND(int* err);
DOVRIN_EXPORT void TS_ORIENTCELL(int* err);

#ifdef __cplusplus
}
#endif

#endif
