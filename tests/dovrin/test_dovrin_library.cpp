// Loading the slice library, its status cycle and its error texts.
#include <cstring>
#include <set>

#include "tests/dovrin/DovrinTestLibrary.h"

using namespace dovrin_test;

namespace {

// The names the program binds, in its binding order, and the optional entry points.
const char* const kBound[] = { "TS_INITDATA", "TS_UNINITDATA", "TS_GETLASTERRMSG", "TS_GETLASTERRMSGCS",
    "TS_SETWAVELENGTH", "TS_SETAPERTURE", "TS_SETSAMPLING", "TS_SETOBJTILT", "TS_SETSLICENUM", "TS_SETSTACKSIZE",
    "TS_SETDIM", "TS_SETINCWAVE", "TS_OFFSETINCWAVE", "TS_PREPARESLICE", "TS_PREPAREPROPS", "TS_PREPAREDETECTORS",
    "TS_SETSTACK", "TS_GETSTATUS", "TS_START", "TS_STOP", "TS_NEXTSLICE", "TS_GETCURSLICENUM", "TS_GETCURWAVEFS",
    "TS_GETCURWAVERS", "TS_GETCURWAVEFSPOWER", "TS_GETCURWAVERSPOWER", "TS_GETCURWAVERSREAL", "TS_GETCURWAVERSIMAG",
    "TS_GETCURWAVEDETREAD", "TS_GETREADDETSERIES", "TS_SETDETSENSPROFILE", "TS_APPLYPSPATIALCOH", "TS_SETDETECTORFLAGS",
    "TS_SETPROPFLAGS", "TS_LOADCELL", "TS_SAVECELL", "TS_LOADCELLINFO", "TS_SETSLICE_EQUIDIST", "TS_SETABSORPTIONPRM",
    "TS_PREPARE_SCATTAMPS", "TS_GETSLCPRO", "TS_GETSLCPOT", "TS_GETSLCPGR", "TS_GETCELLINFO", "TS_GETSLCINFO",
    "TS_CREATESLCTITLE", "TS_GETRAND", "TS_GETSLICEATOMS", "TS_GETCELLATOMS", "TS_SETCELLATOMS", "TS_ORIENTCELL",
    "TS_ORIENTCELL2", "TS_SETCELLPRM", "TS_SHIFTATOMS", "TS_DICEPARTIALOCC", "TS_SUGGESTSLCEQUI", "TS_GETSLICEAUTO" };
// These are looked up the same way as the bound names but are kept in their own array, so the
// count of 57 covers the bound names alone.
const char* const kOptional[] = { "TS_CSINIT", "TS_INIT", "TS_CSUNINIT", "TS_UNINIT", "TS_SEEDRAND", "TS_SAVECELLSTREAM" };

// The status comes back through a pointer, so this wraps the call into a value the checks can
// compare directly.
int Status()
{
    int status = 0;
    DOVRIN(TS_GETSTATUS)(&status);
    return status;
}

TEST(DovrinLibrary, LoadsByAbsolutePathAndResolvesEveryName)
{
    // This has to stop the test: glibc treats a null handle as RTLD_DEFAULT, so the lookups below
    // would search the whole process instead of the library.
    ASSERT_NE(Handle(), nullptr) << dlerror();
    // The set drops repeats, so a name listed twice in place of another would leave the array at
    // 57 but the set at 56.
    std::set<std::string> unique(std::begin(kBound), std::end(kBound));
    EXPECT_EQ(std::size(kBound), 57u);
    EXPECT_EQ(unique.size(), 57u);
    for (const char* name : kBound)
        EXPECT_NE(dlsym(Handle(), name), nullptr) << name;
    for (const char* name : kOptional)
        EXPECT_NE(dlsym(Handle(), name), nullptr) << name;
}

TEST(DovrinLibrary, EntryPointsAcceptAThreadCountOfOneOrMore)
{
    int err = -1;
    DOVRIN(TS_CSINIT)(&err);
    EXPECT_EQ(err, 0);
    // TS_INIT answers 1 for success and 0 for refusal, the reverse of the error codes, where 0 is
    // success. Starting ok at -1 makes a call that writes nothing fail in either case.
    struct Case {
        unsigned threads;
        int ok;
    } cases[] = { { 1, 1 }, { 16, 1 }, { 0, 0 } };
    for (const Case& c : cases) {
        int ok = -1;
        DOVRIN(TS_INIT)(&c.threads, &ok);
        EXPECT_EQ(ok, c.ok) << c.threads;
    }
}

TEST(DovrinLibrary, StatusCycleKeepsStructureAndParameters)
{
    ASSERT_EQ(LoadCell(Data("SrTiO3.cel"), DOVRIN_FILE_CEL), 0);
    EXPECT_EQ(Status(), DOVRIN_STATUS_READY);
    int ok = 0;
    DOVRIN(TS_INITDATA)(&ok);
    EXPECT_NE(ok, 0);
    EXPECT_EQ(Status(), DOVRIN_STATUS_DATA);
    // Clearing ok before the repeat keeps the first call's success from passing for the second.
    ok = 0;
    DOVRIN(TS_INITDATA)(&ok); // again: the data are set up anew
    EXPECT_NE(ok, 0);
    EXPECT_EQ(Status(), DOVRIN_STATUS_DATA);
    for (int round = 0; round < 2; ++round) { // releasing twice is no failure
        ok = 0;
        DOVRIN(TS_UNINITDATA)(&ok);
        EXPECT_NE(ok, 0);
        EXPECT_EQ(Status(), DOVRIN_STATUS_READY);
    }
    // The cell is read only after both releases, which shows that TS_UNINITDATA drops the data but
    // keeps the loaded structure, unlike TS_UNINIT in the next test.
    CellRecord cell;
    ASSERT_EQ(GetCellInfo(cell), 0);
    EXPECT_EQ(cell.atoms, 5);
    EXPECT_FLOAT_EQ(cell.lengths[0], 0.3905f);
}

TEST(DovrinLibrary, UninitReleasesEverything)
{
    ASSERT_EQ(LoadCell(Data("Si.cel"), DOVRIN_FILE_CEL), 0);
    int ok = 0, err = -1;
    DOVRIN(TS_INITDATA)(&ok);
    DOVRIN(TS_UNINIT)(&err);
    EXPECT_EQ(err, 0);
    // The status is also READY while a cell is loaded, so it can't show that the structure is
    // gone. The cell query below does that.
    EXPECT_EQ(Status(), DOVRIN_STATUS_READY);
    CellRecord cell;
    EXPECT_EQ(GetCellInfo(cell), DOVRIN_ERR_NO_STRUCTURE);
    EXPECT_EQ(cell.atoms, 0);
}

TEST(DovrinLibrary, ParameterSettersAcceptFiniteValuesAndRejectOthers)
{
    const float nan = NAN, value = 0.0197f, zero = 0.0f;
    const int count = 4, negative = -1, flag = 0;
    // Appends the error pointer as the last argument, so setters with one to four pointer
    // parameters can share one call form. An export that doesn't end with the error pointer can't
    // be run through it.
    auto run = [](auto export_, auto... args) {
        int err = -1;
        export_(args..., &err);
        return err;
    };
    // The rows spoil one kind of value at a time. With NaN and 4 the float setters must refuse
    // while the integer setters accept; with 0.0197 and -1 it is the other way round. Zero is
    // valid for both.
    struct Values {
        const float* f;
        const int* n;
    } values[] = { { &value, &count }, { &zero, &flag }, { &nan, &count }, { &value, &negative } };
    for (const Values& v : values) {
        const bool floatsValid = std::isfinite(*v.f), intsValid = *v.n >= 0;
        auto expect = [](bool valid) { return valid ? 0 : DOVRIN_ERR_ARGUMENT; };
        EXPECT_EQ(run(DOVRIN(TS_SETWAVELENGTH), v.f), expect(floatsValid));
        EXPECT_EQ(run(DOVRIN(TS_SETAPERTURE), v.f), expect(floatsValid));
        EXPECT_EQ(run(DOVRIN(TS_SETSAMPLING), v.f, v.f), expect(floatsValid));
        // Only the first value varies and the second stays finite, so a single bad argument must
        // be enough for a refusal.
        EXPECT_EQ(run(DOVRIN(TS_SETOBJTILT), v.f, &value), expect(floatsValid));
        EXPECT_EQ(run(DOVRIN(TS_SETABSORPTIONPRM), v.f), expect(floatsValid));
        EXPECT_EQ(run(DOVRIN(TS_SETDETECTORFLAGS), &flag, &flag, &value, v.f), expect(floatsValid));
        EXPECT_EQ(run(DOVRIN(TS_SETSLICENUM), v.n), expect(intsValid));
        EXPECT_EQ(run(DOVRIN(TS_SETSTACKSIZE), v.n), expect(intsValid));
        EXPECT_EQ(run(DOVRIN(TS_SETDIM), v.n, &count), expect(intsValid));
        // The flag value is accepted even when it is -1, unlike the counts above.
        EXPECT_EQ(run(DOVRIN(TS_SETPROPFLAGS), v.n), 0);
    }
}

TEST(DovrinLibrary, UnsupportedExportsReportFailureWithTheirName)
{
    using Simple = void(int*);
    const char* names[] = { "TS_SETINCWAVE", "TS_START", "TS_GETRAND", "TS_ORIENTCELL", "TS_LOADCELLINFO",
        "TS_GETCURWAVERS", "TS_SETDETSENSPROFILE", "TS_GETSLCPRO" };
    for (const char* name : names) {
        int err = -1;
        // Every name in the list is called through the same one-pointer signature, and that single
        // argument receives the error code.
        Export<Simple>(name)(&err);
        EXPECT_EQ(err, DOVRIN_ERR_UNSUPPORTED) << name;
        // Looking for the name ties the text to this call, since a message left over from the
        // previous name in the list would not contain it.
        EXPECT_NE(LastError().find(name), std::string::npos) << LastError();
    }
}

TEST(DovrinLibrary, MissingArgumentsAreReportedNotDereferenced)
{
    // The lambdas capture nothing, so they convert to plain function pointers and exports with
    // different signatures fit in one table.
    struct Case {
        const char* name;
        int (*call)();
    } cases[] = {
        { "TS_LOADCELL",
            [] {
                int err = -1, type = 1;
                DOVRIN(TS_LOADCELL)(nullptr, nullptr, &type, &err);
                return err;
            } },
        { "TS_SAVECELL",
            [] {
                int err = -1, n = 3;
                DOVRIN(TS_SAVECELL)(&n, "a.x", nullptr, &err);
                return err;
            } },
        { "TS_GETCELLINFO",
            [] {
                int err = -1, n = 0;
                DOVRIN(TS_GETCELLINFO)(nullptr, nullptr, &n, &err);
                return err;
            } },
        { "TS_GETCELLATOMS",
            [] {
                int err = -1, n = 0;
                DOVRIN(TS_GETCELLATOMS)(nullptr, &n, nullptr, nullptr, nullptr, &err);
                return err;
            } },
        { "TS_SETCELLATOMS",
            [] {
                int err = -1, n = 2;
                // The count of 2 promises atoms while the arrays are null, so the call can't
                // succeed as an empty list.
                DOVRIN(TS_SETCELLATOMS)(&n, &n, nullptr, nullptr, nullptr, &err);
                return err;
            } },
        { "TS_SETCELLPRM",
            [] {
                int err = -1;
                DOVRIN(TS_SETCELLPRM)(nullptr, nullptr, &err);
                return err;
            } },
        { "TS_SHIFTATOMS",
            [] {
                int err = -1;
                DOVRIN(TS_SHIFTATOMS)(nullptr, &err);
                return err;
            } },
        { "TS_DICEPARTIALOCC",
            [] {
                int err = -1;
                DOVRIN(TS_DICEPARTIALOCC)(nullptr, &err);
                return err;
            } },
        { "TS_SEEDRAND",
            [] {
                int err = -1;
                DOVRIN(TS_SEEDRAND)(nullptr, &err);
                return err;
            } },
        { "TS_SETWAVELENGTH",
            [] {
                int err = -1;
                DOVRIN(TS_SETWAVELENGTH)(nullptr, &err);
                return err;
            } },
        { "TS_SETDIM",
            [] {
                int err = -1, n = 4;
                // One dimension is valid and only the other is missing, which must still be
                // refused.
                DOVRIN(TS_SETDIM)(&n, nullptr, &err);
                return err;
            } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), DOVRIN_ERR_ARGUMENT) << c.name;
}

TEST(DovrinLibrary, ErrorTextIsCutAtTheBufferSize)
{
    // A missing file whose name makes the error text longer than the program's 1024-byte buffer.
    const std::string path = "/nonexistent/" + std::string(1100, 'y') + ".cel";
    // The path has 13 + 1100 + 4 = 1117 characters, so a text that quotes it in full passes 1024.
    EXPECT_EQ(LoadCell(path, DOVRIN_FILE_CEL), DOVRIN_ERR_FILE);
    const std::string full = LastError();

    struct Case {
        // The returned length equals the size when the text is cut: size 10 gives 10 characters
        // and no room for a terminating zero. Zero and negative sizes give length 0.
        int size;
        int expected;
    } cases[] = { { 1024, 1024 }, { 10, 10 }, { 0, 0 }, { -5, 0 } };
    for (auto fetch : { DOVRIN(TS_GETLASTERRMSG), DOVRIN(TS_GETLASTERRMSGCS) })
        for (const Case& c : cases) {
            // The buffer is larger than the biggest size tried, so at least 76 marker characters
            // remain to reveal a write past the end.
            std::vector<char> buffer(1100, '#');
            int length = -1;
            fetch(&c.size, buffer.data(), &length);
            EXPECT_EQ(length, c.expected) << c.size;
            // The length check above doesn't stop the test, so a negative length is raised to 0
            // here before it could turn into a huge unsigned count.
            EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(std::max(length, 0))),
                full.substr(0, static_cast<size_t>(std::max(length, 0))));
            // Nothing is written beyond the given size.
            const size_t end = static_cast<size_t>(std::max(c.size, 0));
            // For size 10 this checks indexes 10 to 1099, and for 0 and -5 the whole buffer.
            for (size_t i = end; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], '#') << c.size << " at " << i;
        }
    // Only the first 1000 characters of the path are required, so a text that loses the end of the
    // name still passes.
    EXPECT_NE(full.find(path.substr(0, 1000)), std::string::npos);
}

} // namespace
