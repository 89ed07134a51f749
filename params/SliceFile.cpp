// The binary slice file: layout, byte order and the checks of a header against the file.
#include "params/SliceFile.h"

#include "params/LogFile.h"
#include "params/SliceParams.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

// Writes and reads slice files through one in-memory image of the fixed header, which carries its
// own byte order. Writing builds the structure block in memory, derives the data offset from its
// size, and then puts out header, padded block and data as one contiguous run. Reading takes two
// calls: ReadSliceFileHeader fills the record's grid, offsets and atoms, and ReadSliceFileData,
// once the record has a data block, loads the variations and converts potentials. Both readers
// settle the byte order first, since the version, offsets and counts depend on it. Values are
// copied in host order when writing, which is why a little-endian host is demanded here.
static_assert(std::endian::native == std::endian::little, "slice files are written in little-endian order");

namespace {

// The two versions that carry a variation count. Stored offsets and a structure block are honoured
// for the first only; files of other versions get the default offsets.
constexpr int kVersionCurrent = 2012071101;
constexpr int kVersionVariations = 2010112301;
constexpr int64_t kHeaderBytes = 4352;
constexpr int64_t kDefaultDataOffset = 8192;
// Equal to kHeaderBytes, so the block follows the header without a gap. WriteSliceFile relies on
// this: it writes the block straight after the header, without seeking.
constexpr int64_t kDefaultStructureOffset = 4352;
constexpr uint32_t kSwapThreshold = 16384;
// Upper bound of one read or write call: 16 MiB.
constexpr int64_t kChunkBytes = int64_t(16) << 20;

// Byte positions in the fixed header. The title's 40 bytes from 76 end at 116, exactly where the
// version begins.
enum HeaderOffset : int {
    kNX = 0,
    kNY = 4,
    kConstant = 16,
    kTitle = 76,
    kTitleBytes = 40,
    kVersion = 116,
    kVariations = 120,
    kDataType = 128,
    kDataOffset = 136,
    kStructureOffset = 140,
    kThickness = 4148,
    kHighTension = 4160,
    kSizeX = 4164,
    kSizeY = 4168,
};

constexpr int kDataTypePotential = 1;
constexpr int kMaxAtomicNumber = 128;

uint32_t Swap32(uint32_t v)
{
    return __builtin_bswap32(v);
}

// Reinterprets the bits, with no numeric conversion. Swapping has to happen before this, while the
// value is still an integer.
float BitsToFloat(uint32_t v)
{
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// The fixed header, read in either byte order.
struct Header {
    // Zeroed, so fields the writer does not set are stored as 0. The data type is one of them, and
    // 0 makes ReadSliceFileData take the values as they are instead of converting them from
    // potentials.
    unsigned char bytes[kHeaderBytes] = {};
    // U32 and the accessors built on it obey this flag, so ChooseByteOrder must run before their
    // values mean anything. Before that, the bytes are read in host order.
    bool swap = false;

    uint32_t U32(int offset) const
    {
        uint32_t v;
        std::memcpy(&v, bytes + offset, 4);
        return swap ? Swap32(v) : v;
    }
    int32_t I32(int offset) const { return static_cast<int32_t>(U32(offset)); }
    float F32(int offset) const { return BitsToFloat(U32(offset)); }

    int Version() const { return I32(kVersion); }
    // For other versions the bytes at kVariations are not interpreted at all, and the file counts
    // as holding one variation.
    bool HasVariationCount() const { return Version() == kVersionCurrent || Version() == kVersionVariations; }
    // Variation count as stored (0 included); files of unknown versions hold one.
    unsigned StoredVariations() const { return HasVariationCount() ? U32(kVariations) : 1u; }
    // A stored offset counts only in the current version and only from 8192 up. A stored 0, 5000
    // or negative value therefore yields 8192, and the result can never point into the header.
    int64_t DataOffset() const
    {
        const int32_t v = I32(kDataOffset);
        return Version() == kVersionCurrent && v >= kDefaultDataOffset ? v : kDefaultDataOffset;
    }
    // Same rule as DataOffset with the header's end as lower bound: a stored 4000 would lie inside
    // the header and gives 4352.
    int64_t StructureOffset() const
    {
        const int32_t v = I32(kStructureOffset);
        return Version() == kVersionCurrent && v >= kDefaultStructureOffset ? v : kDefaultStructureOffset;
    }

    // The stored rule: a first value above 16384 in little-endian order means the file is
    // swapped. Grids that large exist, so when the rule's order does not give a plausible
    // header and the other order does, the other order is taken.
    void ChooseByteOrder(const std::function<bool(const Header&)>& plausible)
    {
        // Read raw, not through U32, because swap is not settled yet. A big-endian width of 512
        // appears here as 0x00020000 = 131072, above 16384, so the swapped order is tried first. A
        // little-endian width of 20000 is also above it, but swapped it becomes 541982720; if
        // plausible rejects that, the second pass takes the unswapped order.
        uint32_t first;
        std::memcpy(&first, bytes, 4);
        const bool rule = first > kSwapThreshold;
        for (bool candidate : {rule, !rule}) {
            // plausible reads the header through the accessors, so the candidate order must be set
            // before the call.
            swap = candidate;
            if (plausible(*this))
                return;
        }
        // Neither order convinced. Falling back to the rule keeps the result defined, and the
        // caller's own checks then report the values as read in that order.
        swap = rule;
    }
};

// Does the data of n variations (0 counting as 1) of the stated grid fit the file?
bool DataFits(const Header& h, int64_t length)
{
    // A size of 0 marks a grid that has no usable data size. It must be refused here, as it is the
    // divisor below.
    const int64_t variationBytes = CSliceParams::VariationBytes(h.I32(kNX), h.I32(kNY));
    if (variationBytes == 0)
        return false;
    const int64_t offset = h.DataOffset();
    if (offset > length)
        return false;
    const uint64_t n = std::max(1u, h.StoredVariations());
    // Dividing the room left avoids the product n * variationBytes, which a corrupt count could
    // overflow. With 2097152 bytes per variation, a file of 4202496 bytes and offset 8192, the
    // quotient is 2: two variations fit, three do not.
    return n <= static_cast<uint64_t>((length - offset) / variationBytes);
}

// Sequential reader of 4-byte values that never reads beyond the file's end.
class CValueReader {
public:
    CValueReader(CFile& file, int64_t length, bool swap) : m_file(file), m_length(length), m_bSwap(swap) {}

    // Must succeed before any value is read, as it sets the file position that Fill reads on from.
    // Dropping the buffer keeps bytes of the old position from being returned at the new one.
    bool Start(int64_t offset)
    {
        if (offset < 0 || offset > m_length)
            return false;
        m_file.Seek(offset, CFile::begin);
        m_pos = offset;
        m_buffer.clear();
        m_next = 0;
        return true;
    }
    // Counts from the logical position, so bytes already buffered but not yet consumed are
    // included.
    int64_t Remaining() const { return m_length - m_pos; }

    bool U32(uint32_t& value)
    {
        if (Remaining() < 4)
            return false;
        // The first test looks at the file's end, this one at the buffer: fewer than 4 unread
        // bytes trigger a refill. The refill fails when the file delivers less than its length
        // promised.
        if (m_buffer.size() - m_next < 4 && !Fill())
            return false;
        std::memcpy(&value, m_buffer.data() + m_next, 4);
        if (m_bSwap)
            value = Swap32(value);
        m_next += 4;
        m_pos += 4;
        return true;
    }
    bool I32(int32_t& value)
    {
        uint32_t v;
        if (!U32(v))
            return false;
        value = static_cast<int32_t>(v);
        return true;
    }
    bool F32(float& value)
    {
        uint32_t v;
        if (!U32(v))
            return false;
        value = BitsToFloat(v);
        return true;
    }
    bool Skip(int64_t bytes)
    {
        if (bytes < 0 || bytes > Remaining())
            return false;
        // Short skips stay inside the buffer. Longer ones go through Start, which seeks from the
        // logical position m_pos, because the file's own position is ahead of it by the buffered
        // bytes.
        const int64_t buffered = static_cast<int64_t>(m_buffer.size() - m_next);
        if (bytes <= buffered) {
            m_next += static_cast<size_t>(bytes);
            m_pos += bytes;
            return true;
        }
        return Start(m_pos + bytes);
    }

private:
    bool Fill()
    {
        // Unread bytes move to the front of the new buffer, so a value split between two reads
        // stays whole.
        std::vector<unsigned char> rest(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_next), m_buffer.end());
        // Remaining() includes the carried-over bytes, which have already left the file, so they
        // are subtracted. With 100 bytes remaining and 2 carried over, 98 are requested.
        const int64_t want = std::min<int64_t>(int64_t(1) << 16, Remaining() - static_cast<int64_t>(rest.size()));
        m_buffer = std::move(rest);
        m_next = 0;
        const size_t have = m_buffer.size();
        m_buffer.resize(have + static_cast<size_t>(want));
        const uint64_t got = m_file.Read(m_buffer.data() + have, static_cast<uint64_t>(want));
        m_buffer.resize(have + static_cast<size_t>(got));
        return m_buffer.size() >= 4;
    }

    CFile& m_file;
    int64_t m_length;
    bool m_bSwap;
    // Offset in the file of the next value to hand out, not the file's own position. It advances
    // together with m_next.
    int64_t m_pos = 0;
    std::vector<unsigned char> m_buffer;
    size_t m_next = 0;
};

struct AtomTypeEntry {
    int Z;
    float charge, Biso, occupancy;
    // Counted in atoms, not floats: after a first type of 3 atoms the next type has first = 3, and
    // its first position is xyz[9] to xyz[11].
    size_t first, count; // positions in the list of coordinates
};

// Reads the structure block; every count is checked against the bytes left in the file.
bool ReadStructureBlock(CValueReader& in, std::vector<AtomTypeEntry>& types, std::vector<float>& xyz,
                        std::string& error)
{
    // The second and third values are read only to step over them; the loops below rely on the
    // per-type counts instead.
    int32_t typeCount = 0, most = 0, reserved = 0;
    if (!in.I32(typeCount) || !in.I32(most) || !in.I32(reserved)) {
        error = "The structure block is cut short.";
        return false;
    }
    // An atom type entry takes at least six values.
    if (typeCount < 0 || typeCount > in.Remaining() / 24) {
        error = Format("The structure block states %d atom types, more than the file holds.", typeCount);
        return false;
    }
    // The count has just been bounded by the file's size, so a corrupt one cannot ask for an
    // arbitrary amount of memory.
    types.reserve(static_cast<size_t>(typeCount));
    for (int32_t t = 0; t < typeCount; ++t) {
        AtomTypeEntry e{};
        int32_t n = 0;
        if (!in.I32(e.Z) || !in.F32(e.charge) || !in.F32(e.Biso) || !in.F32(e.occupancy) || !in.I32(n)) {
            error = "The structure block is cut short.";
            return false;
        }
        if (e.Z < 0 || e.Z > kMaxAtomicNumber) {
            error = Format("The structure block holds the invalid atomic number %d.", e.Z);
            return false;
        }
        // An atom takes three 4-byte coordinates, and 4 bytes are kept back for the pair count
        // that follows. With 100 bytes left, (100 - 4) / 12 = 8 atoms are the most accepted.
        if (n < 0 || n > (in.Remaining() - 4) / 12) {
            error = Format("The structure block states %d atoms of one type, more than the file holds.", n);
            return false;
        }
        e.first = xyz.size() / 3;
        e.count = static_cast<size_t>(n);
        for (int32_t a = 0; a < 3 * n; ++a) {
            float v = 0;
            if (!in.F32(v)) {
                error = "The structure block is cut short.";
                return false;
            }
            xyz.push_back(v);
        }
        int32_t pairs = 0;
        // Pairs of 8 bytes each are passed over unread. The product is formed in 64 bits, so a
        // large count reaches Skip intact and is refused there if it exceeds the file.
        if (!in.I32(pairs) || pairs < 0 || !in.Skip(int64_t(pairs) * 8)) {
            error = "The structure block is cut short.";
            return false;
        }
        types.push_back(e);
    }
    return true;
}

// Opens for reading and reads the fixed header; false with a reason when the file is too short.
bool ReadHeaderBytes(CFile& file, Header& h, int64_t& length, std::string& error)
{
    // Handed back because the callers check data and structure offsets against it. The file must
    // already be open.
    length = static_cast<int64_t>(file.GetLength());
    if (length < kHeaderBytes) {
        error = Format("The file holds %lld bytes, fewer than a slice file header.", static_cast<long long>(length));
        return false;
    }
    file.SeekToBegin();
    if (file.Read(h.bytes, kHeaderBytes) != static_cast<uint64_t>(kHeaderBytes)) {
        error = "The slice file header could not be read.";
        return false;
    }
    return true;
}

void PutU32(unsigned char* at, uint32_t v)
{
    std::memcpy(at, &v, 4);
}

// Appends the 4 bytes of a value as they lie in memory.
void Put4(std::vector<unsigned char>& out, const void* v)
{
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, v, 4);
}

void PutI32(std::vector<unsigned char>& out, int32_t v)
{
    Put4(out, &v);
}

void PutF32(std::vector<unsigned char>& out, float v)
{
    Put4(out, &v);
}

void WriteInChunks(CFile& file, const unsigned char* data, int64_t bytes)
{
    for (int64_t done = 0; done < bytes;) {
        const int64_t n = std::min(kChunkBytes, bytes - done);
        file.Write(data + done, static_cast<uint64_t>(n));
        done += n;
    }
}

// Returns the bytes actually read. A short read ends the loop, so the caller detects a truncated
// file by comparing the result with what it asked for.
int64_t ReadInChunks(CFile& file, unsigned char* data, int64_t bytes)
{
    int64_t done = 0;
    while (done < bytes) {
        const int64_t n = std::min(kChunkBytes, bytes - done);
        const uint64_t got = file.Read(data + done, static_cast<uint64_t>(n));
        done += static_cast<int64_t>(got);
        if (got < static_cast<uint64_t>(n))
            break;
    }
    return done;
}

} // namespace

int WriteSliceFile(CSliceParams& slice, const std::string& fileName)
{
    if (!slice.m_bAllocated || !slice.m_pData)
        return 0;
    // A grid changed since the allocation would give a header that does not describe the data.
    if (CSliceParams::VariationBytes(slice.m_nNX, slice.m_nNY) != slice.m_nVariationSize) {
        slice.Log(Format("ERROR: The grid of slice (%s) does not match its data.", slice.m_szTitle));
        return 0;
    }

    // The structure block: per atom type its values, its atoms' positions and an empty pair list.
    const CStructureParams& s = slice.m_Structure;
    const int64_t typeCount = static_cast<int64_t>(s.m_AtomTypes.size());
    const int64_t most = s.GetMaxAtomsOfType();
    // Built completely before the file is touched, so that its real size can be checked against
    // the data offset.
    std::vector<unsigned char> block;
    PutI32(block, static_cast<int32_t>(std::min<int64_t>(typeCount, INT_MAX)));
    PutI32(block, static_cast<int32_t>(std::min<int64_t>(most, INT_MAX)));
    PutI32(block, 0);
    for (size_t t = 0; t < s.m_AtomTypes.size(); ++t) {
        const CAtomType& type = s.m_AtomTypes[t];
        PutI32(block, type.m_nZ);
        PutF32(block, type.m_fCharge);
        PutF32(block, type.m_fBiso);
        PutF32(block, type.m_fOccupancy);
        // The count is that of the positions that follow, so the block stays readable even
        // when the type list holds two equal types.
        const size_t countAt = block.size();
        // Placeholder, filled in after the atoms are written. Its position is kept as an index
        // because appending may reallocate the vector.
        PutI32(block, 0);
        int32_t n = 0;
        for (const CAtom& a : s.m_Atoms) {
            if (a.m_nType != static_cast<int>(t))
                continue;
            PutF32(block, a.m_fX);
            PutF32(block, a.m_fY);
            PutF32(block, a.m_fZ);
            ++n;
        }
        std::memcpy(block.data() + countAt, &n, 4);
        PutI32(block, 0);
    }
    // The block needs 12 bytes, plus 24 per type, plus 12 per atom. Counting every type at the
    // largest population gives 12 * ((most + 2) * typeCount + 1), and 16 more are spare. Two types
    // of at most 300 atoms give 4352 + 16 + 7260 = 11628; one type of 4 atoms gives 4452, so 8192
    // is used.
    const int64_t dataOffset = std::max<int64_t>(
        kDefaultDataOffset, kDefaultStructureOffset + 16 + 12 * ((most + 2) * typeCount + 1));
    // The offset is stored in 4 bytes and read back signed, hence the limit. The second test makes
    // sure that the resize before writing only pads the block and never cuts atoms off.
    if (dataOffset > INT32_MAX || kDefaultStructureOffset + static_cast<int64_t>(block.size()) > dataOffset) {
        slice.Log(Format("ERROR: The structure of slice (%s) is too large for a slice file.", slice.m_szTitle));
        return 0;
    }

    Header h;
    PutU32(h.bytes + kNX, static_cast<uint32_t>(slice.m_nNX));
    PutU32(h.bytes + kNY, static_cast<uint32_t>(slice.m_nNY));
    PutU32(h.bytes + kConstant, 1);
    // The length is bounded by the array, so a title that fills it without a terminator is still
    // copied correctly.
    std::memcpy(h.bytes + kTitle, slice.m_szTitle, strnlen(slice.m_szTitle, sizeof slice.m_szTitle));
    PutU32(h.bytes + kVersion, static_cast<uint32_t>(kVersionCurrent));
    PutU32(h.bytes + kVariations, slice.m_nVariations);
    PutU32(h.bytes + kDataOffset, static_cast<uint32_t>(dataOffset));
    PutU32(h.bytes + kStructureOffset, static_cast<uint32_t>(kDefaultStructureOffset));
    // The file holds the cell's extent, not the sampling: 512 pixels of 0.01 are stored as 5.12,
    // and the reader divides by the grid again.
    const float sizeX = static_cast<float>(slice.m_nNX) * slice.m_fSamplingX;
    const float sizeY = static_cast<float>(slice.m_nNY) * slice.m_fSamplingY;
    std::memcpy(h.bytes + kThickness, &slice.m_fThickness, 4);
    std::memcpy(h.bytes + kHighTension, &slice.m_fHighTension, 4);
    std::memcpy(h.bytes + kSizeX, &sizeX, 4);
    std::memcpy(h.bytes + kSizeY, &sizeY, 4);

    // An earlier file of the name stays whole until the new one is.
    const int written = WriteFileReplacing(
        fileName,
        [&](CStdioFile* file) {
            file->Write(h.bytes, kHeaderBytes);
            // Zero padding up to dataOffset. Header and block together then take exactly
            // dataOffset bytes, so the data that follows begins where the header says.
            block.resize(static_cast<size_t>(dataOffset - kDefaultStructureOffset), 0);
            WriteInChunks(*file, block.data(), static_cast<int64_t>(block.size()));
            // A count of 0 or 1 writes one variation. A 0 still goes into the header as it is, and
            // the readers count it as one.
            const int64_t bytes = slice.m_nVariations >= 2 ? slice.m_nDataSize : slice.m_nVariationSize;
            WriteInChunks(*file, reinterpret_cast<const unsigned char*>(slice.m_pData), bytes);
            return 1;
        },
        CFile::typeBinary);
    if (!written)
        return 0;
    // The record takes the new offsets only after the file has been written.
    slice.m_nStructureOffset = kDefaultStructureOffset;
    slice.m_nDataOffset = dataOffset;
    return 1;
}

int ReadSliceFileHeader(CSliceParams& slice, const std::string& fileName, std::string* reason)
{
    slice.m_nDataOffset = kDefaultDataOffset;
    slice.m_nStructureOffset = kDefaultStructureOffset;
    CFile file;
    CFileException openError;
    if (!file.Open(fileName, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary, &openError)) {
        ReportFileError(openError);
        if (reason)
            *reason = openError.GetErrorMessage();
        return 0;
    }
    // Freed only once the file is open, so a failed open keeps the data block, whereas a file
    // rejected further down has already cost it.
    slice.FreeData();

    // Everything is read into locals first, so a failed read leaves no half-read record.
    std::string error;
    Header h;
    int64_t length = 0;
    std::vector<AtomTypeEntry> types;
    std::vector<float> xyz;
    try {
        if (ReadHeaderBytes(file, h, length, error)) {
            // The record's grid is about to be replaced and cannot serve as a reference, so an
            // order is plausible when the data it implies fits the file.
            h.ChooseByteOrder([length](const Header& c) { return DataFits(c, length); });
            const int nx = h.I32(kNX), ny = h.I32(kNY);
            // Tested apart from DataFits so that an invalid grid gets its own message. It also
            // guarantees nonzero divisors for the sampling below.
            if (nx <= 0 || ny <= 0) {
                error = Format("The slice file states the invalid grid size (%d,%d).", nx, ny);
            } else if (!DataFits(h, length)) {
                error = Format("The file holds %lld bytes, too few for %u variations of (%d,%d) from offset %lld.",
                               static_cast<long long>(length), std::max(1u, h.StoredVariations()), nx, ny,
                               static_cast<long long>(h.DataOffset()));
            } else if (h.Version() == kVersionCurrent) {
                CValueReader in(file, length, h.swap);
                if (!in.Start(h.StructureOffset()))
                    error = "The structure block lies beyond the end of the file.";
                else
                    ReadStructureBlock(in, types, xyz, error);
            }
        }
    } catch (const CFileException& e) {
        file.Abort();
        ReportFileError(e);
        if (reason)
            *reason = e.GetErrorMessage();
        return 0;
    }
    file.Abort();
    if (!error.empty()) {
        slice.Log(Format("ERROR: Failed to read the slice file header of (%s): %s", fileName.c_str(), error.c_str()));
        if (reason)
            *reason = error;
        return 0;
    }

    slice.m_bSwapBytes = h.swap ? 1 : 0;
    slice.m_nNX = h.I32(kNX);
    slice.m_nNY = h.I32(kNY);
    std::memcpy(slice.m_szTitle, h.bytes + kTitle, sizeof slice.m_szTitle - 1);
    slice.m_szTitle[sizeof slice.m_szTitle - 1] = '\0';
    // Kept as stored, so a 0 in the file arrives as 0 in the record.
    slice.m_nVariations = h.StoredVariations();
    // For other versions the atoms already in the record stay, and the offsets remain at the
    // defaults set on entry.
    if (h.Version() == kVersionCurrent) {
        slice.m_nDataOffset = h.DataOffset();
        slice.m_nStructureOffset = h.StructureOffset();
        slice.m_Structure.Clear();
        for (const AtomTypeEntry& e : types) {
            for (size_t a = e.first; a < e.first + e.count; ++a)
                slice.m_Structure.AddAtom(e.Z, e.charge, e.Biso, e.occupancy, xyz[3 * a], xyz[3 * a + 1],
                                          xyz[3 * a + 2]);
        }
    }
    slice.m_fThickness = h.F32(kThickness);
    slice.m_Structure.m_fCellC = slice.m_fThickness;
    slice.m_fHighTension = h.F32(kHighTension);
    const float sizeX = h.F32(kSizeX), sizeY = h.F32(kSizeY);
    slice.m_fSamplingX = sizeX / static_cast<float>(slice.m_nNX);
    slice.m_fSamplingY = sizeY / static_cast<float>(slice.m_nNY);
    slice.m_Structure.m_fCellA = sizeX;
    slice.m_Structure.m_fCellB = sizeY;
    return 1;
}

int ReadSliceFileData(CSliceParams& slice, const std::string& fileName, std::string* reason)
{
    slice.m_nDataOffset = kDefaultDataOffset;
    // The block must have been allocated for the file's grid beforehand; nothing is allocated
    // here.
    if (!slice.m_bAllocated || !slice.m_pData || slice.m_nVariationSize == 0 || slice.m_nVariations == 0) {
        if (reason)
            *reason = "The record holds no data block for it.";
        return 0;
    }
    // Done before the file is opened, so a failed open leaves zeros too. It also provides the
    // zeros for variations that the file does not hold.
    slice.ClearVariation(-1);
    CFile file;
    CFileException openError;
    if (!file.Open(fileName, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary, &openError)) {
        ReportFileError(openError);
        if (reason)
            *reason = openError.GetErrorMessage();
        return 0;
    }

    // A failed read leaves every variation zero: raw bytes of a swapped or potential file
    // must not pass for phase gratings.
    auto fail = [&](const std::string& message) {
        file.Abort();
        slice.ClearVariation(-1);
        slice.Log("Incomplete loading procedure while reading data from file " + fileName);
        slice.Log("Incomplete loading: " + message);
        if (reason)
            *reason = message;
        return 0;
    };

    try {
        Header h;
        int64_t length = 0;
        std::string error;
        if (!ReadHeaderBytes(file, h, length, error))
            return fail(error);
        // The expected grid is known here, which tells the orders apart more sharply than the
        // file's length. If neither order matches, the size check below fails and reports the
        // grid.
        h.ChooseByteOrder([&slice](const Header& c) { return c.I32(kNX) == slice.m_nNX && c.I32(kNY) == slice.m_nNY; });
        slice.m_bSwapBytes = h.swap ? 1 : 0;
        const int nx = h.I32(kNX), ny = h.I32(kNY);
        const unsigned stored = h.StoredVariations();
        const unsigned inFile = stored == 0 ? 1u : stored;
        slice.m_nDataOffset = h.DataOffset();
        if (nx != slice.m_nNX || ny != slice.m_nNY)
            return fail(Format("Slice size missmatch, expected: (%d,%d), found: (%d,%d).", slice.m_nNX, slice.m_nNY,
                               nx, ny));

        const bool potential = h.I32(kDataType) == kDataTypePotential;
        double s = 0.0;
        if (potential) {
            // Interaction constant times thickness, from the file's own high tension and thickness.
            const double U = h.F32(kHighTension), dz = h.F32(kThickness);
            // The root and the division are evaluated only for a positive tension. Otherwise s
            // stays 0 and the test below rejects the file; written as !(U > 0.0), it catches a NaN
            // as well.
            if (std::isfinite(U) && U > 0.0)
                s = 2.5896050775387756 / std::sqrt((U + 1021.997892538) * U) * dz * (1.0 + 0.0019569511978476373 * U);
            if (!std::isfinite(s) || !(U > 0.0))
                return fail(Format("Potential data needs a positive high tension and a finite thickness, found %g kV "
                                   "and %g nm.", U, dz));
        }

        // The smaller count decides. A record of 3 variations takes the first 3 of a file with 5;
        // a record of 4 gets 2 from a file with 2, its last two stay zero, and the read still
        // succeeds.
        const int64_t wanted = static_cast<int64_t>(std::min(slice.m_nVariations, inFile)) * slice.m_nVariationSize;
        int64_t got = 0;
        // An offset beyond the end leaves got at 0, so it is reported as a failed read below.
        if (slice.m_nDataOffset <= length) {
            file.Seek(slice.m_nDataOffset, CFile::begin);
            got = ReadInChunks(file, reinterpret_cast<unsigned char*>(slice.m_pData), wanted);
        }
        if (got < wanted)
            return fail(Format("Read failed, got only %lld of %lld bytes.", static_cast<long long>(got),
                               static_cast<long long>(wanted)));
        file.Abort();

        // A value is a pair of 4-byte floats, real part first, hence 8 bytes per value and 2 *
        // values floats to swap.
        const size_t values = static_cast<size_t>(wanted / 8);
        float* f = reinterpret_cast<float*>(slice.m_pData);
        if (h.swap) {
            // Swapped as integers, before any arithmetic on the floats. The potential conversion
            // below needs values already in host order.
            for (size_t i = 0; i < 2 * values; ++i) {
                uint32_t v;
                std::memcpy(&v, f + i, 4);
                v = Swap32(v);
                std::memcpy(f + i, &v, 4);
            }
        }
        if (potential) {
            for (size_t i = 0; i < values; ++i) {
                // The real part gives the phase p and the imaginary part the damping e, both taken
                // before the pair is overwritten. A zero potential becomes (1, 0); a zero real
                // part with an imaginary part times s of 0.693 becomes about (0.5, 0).
                const float p = static_cast<float>(static_cast<double>(f[2 * i]) * s);
                const float e = std::exp(static_cast<float>(-static_cast<double>(f[2 * i + 1]) * s));
                f[2 * i] = std::cos(p) * e;
                f[2 * i + 1] = std::sin(p) * e;
            }
        }
    } catch (const CFileException& e) {
        file.Abort();
        // Some chunks may already be in the block when a read throws, so it is cleared again, as
        // fail does for the other errors.
        slice.ClearVariation(-1);
        ReportFileError(e);
        if (reason)
            *reason = e.GetErrorMessage();
        return 0;
    }
    return 1;
}
