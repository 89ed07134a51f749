// The sample parameter dialog on the headless backend with the real slice library: structure loading,
// sampling suggestion and slice creation through the creation page, the checks before creation, the
// slice stack editor, slice series saving and loading, and the dialog's own OK, tab and close rules.
#include "../support/TestFiles.h"
#include "../ui/UiFixture.h"

#include "params/LogFile.h"
#include "params/MainParams.h"
#include "sample/SliceDataObserver.h"
#include "sample/SliceLibrary.h"
#include "params/dialogs/ValuePrompts.h"
#include "sample/dialogs/MultisliceOptionsDlg.h"
#include "sample/dialogs/OrientCellDlg.h"
#include "sample/dialogs/SaveSliceDataDlg.h"

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using CreationPage = CMSSetupCreateSlcDlg;
using DataPage = CMSSetupSetupSlcDlg;

// Notes the thread of every file dialog.
class ThreadNotingBackend : public HeadlessBackend {
public:
    bool FileDialog(FileDialogRequest& request) override
    {
        threads.push_back(std::this_thread::get_id());
        return HeadlessBackend::FileDialog(request);
    }
    std::vector<std::thread::id> threads;
};

class RecordingObserver : public ISliceDataObserver {
public:
    void SlicesChanging() override { calls += "<"; }
    void SlicesChanged() override { calls += ">"; }
    std::string calls;
};

class SampleDialogTest : public UiTest {
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<ThreadNotingBackend>();
        files = backend.get();
        ui = backend.get();
        ui->SetStallTimeout(5000);
        session = std::make_unique<UiSession>(std::move(backend));
        std::string error;
        for (const char* name : {"/resources/params.dlg", "/resources/sample.dlg"})
            ASSERT_TRUE(session->LoadDialogTemplateFile(std::string(KESTRAN_SOURCE_DIR) + name, &error)) << error;
        log.SetPath(scratch.file("Log.txt"));
        params.SetLog(&log);
        params.m_STEM.m_fHighTension = 300.0f;
        params.m_STEM.m_Detectors.assign(1, CDetectorParams());
        params.m_STEM.m_Detectors[0].m_fTheta1 = 10.0f;
        params.m_STEM.m_Detectors[0].m_fTheta2 = 50.0f;
        ASSERT_EQ(lib.Load(DOVRIN_LIBRARY_PATH, 1), 1);
        dlg.m_pLog = &log;
        dlg.m_pMultiSlice = &lib;
        dlg.m_pParams = &params;
        dlg.m_pSliceObserver = &observer;
    }
    void TearDown() override
    {
        if (dlg.m_hWnd)
            dlg.DestroyWindow();
        UiTest::TearDown();
    }

    CMultiSliceParams& MS() { return params.m_MSParams; }
    CreationPage& CreatePage() { return dlg.m_CreatePage; }
    DataPage& SetupPage() { return dlg.m_SetupPage; }
    // The dialog without its modal loop, shown on a tab, so handlers can be driven one at a time.
    void Open(int tab)
    {
        params.m_nSampleSetupTab = tab;
        ASSERT_TRUE(dlg.Create(CMultisliceOptionsDlg::IDD));
        dlg.ShowWindow(SW_SHOW);
    }
    static void Click(const CWnd& page, int id) { ASSERT_TRUE(UserInput::Click(Item(page, id))) << id; }
    static void Type(const CWnd& page, int id, const std::string& text)
    {
        ASSERT_TRUE(UserInput::Type(Item(page, id), text)) << id;
    }
    static std::string Text(const CWnd& page, int id) { return page.GetDlgItem(id)->GetWindowText(); }
    std::string LogText() { return testsupport::ReadBytes(scratch.file("Log.txt")); }
    bool Logged(const std::string& line) { return LogText().find(line) != std::string::npos; }
    std::string WriteCell(const std::string& name, const char* gamma)
    {
        const std::string path = scratch.file(name);
        testsupport::WriteBytes(path, std::string("test cell\n0 0.4 0.4 0.4 90 90 ") + gamma +
                                          "\nSr 0 0 0 1 0.005 0 0 0\nO 0.5 0.5 0.5 1 0.006 0 0 0\n*\n");
        return path;
    }
    // Slice records with these thicknesses, titled "slice <k>", each with a 32 x 32 grating filled
    // with numbers of its own.
    void MakeSlices(const std::vector<float>& thickness, int nx = 32, int ny = 32)
    {
        MS().m_Slices.clear();
        MS().m_nNX = nx;
        MS().m_nNY = ny;
        MS().m_fSamplingX = MS().m_fSamplingY = 0.0125f;
        for (size_t k = 0; k < thickness.size(); ++k) {
            CSliceParams slice(&log);
            slice.SetTitle("slice " + std::to_string(k));
            slice.m_fThickness = thickness[k];
            slice.m_fHighTension = 300.0f;
            slice.m_fSamplingX = slice.m_fSamplingY = 0.0125f;
            EXPECT_TRUE(slice.Allocate(nx, ny, 1));
            auto* g = reinterpret_cast<float*>(slice.GetVariation(0));
            for (int i = 0; i < 2 * nx * ny; ++i)
                g[i] = float(k) + 0.001f * float(i);
            MS().m_Slices.push_back(slice);
        }
    }
    void Refresh()
    {
        SetupPage().UpdateSequenceList();
        SetupPage().UpdateSliceList();
        SetupPage().m_Selection.clear();
        SetupPage().UpdateData(FALSE);
    }
    std::vector<int> SelectedRows()
    {
        CListBox& list = SetupPage().m_SequenceList;
        std::vector<int> rows(size_t(list.GetSelCount()));
        if (!rows.empty())
            list.GetSelItems(int(rows.size()), rows.data());
        return rows;
    }
    // Answers the thickness prompt with a text.
    void AnswerThickness(const std::string& text)
    {
        ui->Then([text] {
            CWnd* prompt = CWnd::GetActiveWindow();
            ASSERT_NE(prompt, nullptr);
            EXPECT_TRUE(UserInput::Type(Item(*prompt, 1246), text));
            EXPECT_TRUE(UserInput::Click(Item(*prompt, IDOK)));
        });
    }

    ThreadNotingBackend* files = nullptr;
    testsupport::ScratchDir scratch;
    CLogFile log;
    CMainParams params;
    CMultiSlice lib;
    RecordingObserver observer;
    CMultisliceOptionsDlg dlg;
};

TEST_F(SampleDialogTest, SrTiO3FromFileToSlices)
{
    ui->SetAutoAdvance(true);
    ui->ExpectFileDialog({KESTRAN_SOURCE_DIR "/data/SrTiO3.cif"}, 2);
    ui->Then([&] {
        EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_INFO), "No structure data loaded.");
        EXPECT_FALSE(CreatePage().GetDlgItem(CreationPage::IDC_START)->IsWindowEnabled());
        Click(CreatePage(), CreationPage::IDC_SELECT_FILE);
        EXPECT_EQ(params.m_nStructureFileType, 2);
        EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_INFO),
                  "(Loaded) size (x,y,z) [nm]: 0.3905, 0.3905, 0.3905,  # atoms: 5.");
        // 300 kV: lambda = 0.0019687 nm raises the 50 mrad detector to 78.75 mrad;
        // ceil(0.3905 * 0.00303 * 78.75 / 0.0019687) = 48 = 2^4 * 3.
        EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_NX), "48");
        EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_NY), "48");
        EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_SLICES), "2");
        EXPECT_TRUE(CreatePage().GetDlgItem(CreationPage::IDC_START)->IsWindowEnabled());
        EXPECT_TRUE(observer.calls.empty());

        Click(CreatePage(), CreationPage::IDC_START);
        EXPECT_EQ(observer.calls, "<>");
        ASSERT_EQ(MS().m_Slices.size(), 2u);
        EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{0, 1}));
        EXPECT_EQ(MS().m_nNX, 48);
        EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_SLICES), "2");

        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), 1));
        EXPECT_TRUE(SetupPage().IsWindowVisible());
        EXPECT_FALSE(CreatePage().IsWindowVisible());
        EXPECT_EQ(Text(SetupPage(), DataPage::IDC_MAX_THICKNESS), "0.3905");
        EXPECT_EQ(SetupPage().m_SequenceList.GetCount(), 2);
        EXPECT_EQ(SetupPage().m_SliceList.GetItemCount(), 2);
        EXPECT_EQ(Text(SetupPage(), DataPage::IDC_NX), "48");
        Click(dlg, IDOK);
    });
    params.m_nSampleSetupTab = 0;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(params.m_nSampleSetupTab, 1);
    EXPECT_TRUE(Logged("Successfully loaded the structure."));
    EXPECT_TRUE(Logged("- structure is ready for calculation."));
    EXPECT_TRUE(Logged("Memory check prior to slice creation. Required: 1MB"));
    EXPECT_TRUE(Logged("Slice calculation finished."));
}

// "View && Modify" opens the structure modification dialog on the loaded structure: a doubled cell that is
// accepted shows as the modified structure; a cancelled one leaves the loaded structure and its state.
TEST_F(SampleDialogTest, ViewAndModifyOpensTheStructureModification)
{
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accept" : "cancel");
        ui->SetAutoAdvance(true);
        ui->ExpectFileDialog({KESTRAN_SOURCE_DIR "/data/SrTiO3.cif"}, 2);
        ui->Then([&] {
            Click(CreatePage(), CreationPage::IDC_SELECT_FILE);
            EXPECT_TRUE(CreatePage().GetDlgItem(CreationPage::IDC_MODIFY)->IsWindowEnabled());
            Click(CreatePage(), CreationPage::IDC_MODIFY);
            // Back from the nested dialog.
            EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_INFO),
                      accept ? "(Modified) size (x,y,z) [nm]: 0.781, 0.3905, 0.3905,  # atoms: 10."
                             : "(Loaded) size (x,y,z) [nm]: 0.3905, 0.3905, 0.3905,  # atoms: 5.");
            EXPECT_TRUE(CreatePage().GetDlgItem(CreationPage::IDC_START)->IsWindowEnabled());
            Click(dlg, IDOK);
        });
        // Inside the structure modification dialog: Multiply by (2, 1, 1).
        ui->Then([] {
            CWnd* orient = CWnd::GetActiveWindow();
            ASSERT_NE(orient, nullptr);
            EXPECT_EQ(orient->GetWindowText(), "Structure Modification - Orientation, Orthogonalization, Size");
            EXPECT_TRUE(UserInput::Click(Item(*orient, COrientCellDlg::IDC_MULTIPLY)));
        });
        ui->Then([] {
            CWnd* prompt = CWnd::GetActiveWindow();
            const int ids[3] = {CSetV3DDlg::IDC_X, CSetV3DDlg::IDC_Y, CSetV3DDlg::IDC_Z};
            const char* values[3] = {"2", "1", "1"};
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(UserInput::Type(Item(*prompt, ids[i]), values[i]));
            EXPECT_TRUE(UserInput::Click(Item(*prompt, IDOK)));
        });
        ui->Then([this, accept] {
            CWnd* orient = CWnd::GetActiveWindow();
            if (accept) {
                ui->ExpectMessageBox("Are you sure?", IDYES);
                EXPECT_TRUE(UserInput::Click(Item(*orient, IDOK)));
            } else {
                EXPECT_TRUE(UserInput::Click(Item(*orient, IDCANCEL)));
            }
        });
        params.m_nSampleSetupTab = 0;
        EXPECT_EQ(dlg.DoModal(), IDOK);
        // Once, from the accepted round.
        const std::string text = LogText(), line = "Successfully modified the structure.";
        EXPECT_NE(text.find(line), std::string::npos);
        EXPECT_EQ(text.find(line), text.rfind(line));
        float lengths[3] = {}, angles[3] = {};
        int atoms = 0, err = 0;
        ASSERT_NE(lib.m_lpGetCellInfo, nullptr);
        lib.m_lpGetCellInfo(lengths, angles, &atoms, &err);
        EXPECT_EQ(atoms, accept ? 10 : 5);
        EXPECT_NEAR(lengths[0], accept ? 0.781f : 0.3905f, 1e-5f);
    }
}

TEST_F(SampleDialogTest, CellReadinessAndStructureInfo)
{
    Open(0);
    struct Case {
        const char* gamma;
        const char* info;
        bool ready;
    };
    const Case cases[] = {
        {"90.4", "(Loaded) size (x,y,z) [nm]: 0.4, 0.4, 0.4,  # atoms: 2.", true},
        {"90.5", "Warning: loaded structure is not orthorhombic", false},
        {"120", "Warning: loaded structure is not orthorhombic", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        ui->ExpectFileDialog({WriteCell(std::string("cell_") + c.gamma + ".cel", c.gamma)}, 1);
        Click(CreatePage(), CreationPage::IDC_SELECT_FILE);
        EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_INFO), c.info);
        EXPECT_EQ(CreatePage().m_nStructureState, c.ready ? CreationPage::LoadedReady : CreationPage::Loaded);
        EXPECT_EQ(CreatePage().GetDlgItem(CreationPage::IDC_START)->IsWindowEnabled(), c.ready);
        EXPECT_EQ(CreatePage().GetDlgItem(CreationPage::IDC_SUGGEST)->IsWindowEnabled(), c.ready);
    }
    // A file the library cannot read: the message, and the page reports what the library still holds.
    const std::string broken = scratch.file("broken.cel");
    testsupport::WriteBytes(broken, "no cell here\n");
    ui->ExpectFileDialog({broken}, 1);
    ui->ExpectMessageBox("Failed to load structure from file: " + broken, IDOK);
    Click(CreatePage(), CreationPage::IDC_SELECT_FILE);
    EXPECT_EQ(ui->MessageBoxes().back().caption, "Error");
    // Cancelling the file dialog still refreshes the text and runs the suggestion.
    ui->ExpectFileDialogCancel();
    CreatePage().m_strStructureInfo = "stale";
    Click(CreatePage(), CreationPage::IDC_SELECT_FILE);
    EXPECT_NE(Text(CreatePage(), CreationPage::IDC_INFO), "stale");
    EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_SLICES), "2");
}

TEST_F(SampleDialogTest, WithoutALoadedLibraryEveryQueryFails)
{
    lib.Unload();
    MS().m_nNX = 100;
    MS().m_nSlices = 4;
    Open(0);
    EXPECT_EQ(CreatePage().m_nStructureState, CreationPage::NoStructure);
    EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_INFO), "No structure data loaded.");
    ui->ExpectFileDialog({KESTRAN_SOURCE_DIR "/data/SrTiO3.cif"}, 2);
    ui->ExpectMessageBox("Failed to load structure from file: " KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", IDOK);
    Click(CreatePage(), CreationPage::IDC_SELECT_FILE);
    EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_INFO), "No structure data loaded.");
    EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_NX), "100");
    EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_SLICES), "1");
    EXPECT_FALSE(CreatePage().GetDlgItem(CreationPage::IDC_START)->IsWindowEnabled());
    EXPECT_TRUE(Logged("Failed to load structure from file: "));
}

TEST_F(SampleDialogTest, SuggestedGridSizesHaveSmallPrimeFactors)
{
    // Next sizes with prime factors 2, 3 and 5 only, worked out by hand; the next power of two bounds them.
    const std::pair<int64_t, int64_t> table[] = {{0, 0},     {1, 1},     {2, 2},       {7, 8},       {48, 48},
                                                 {241, 243}, {243, 243}, {257, 270},   {1025, 1080}, {4096, 4096},
                                                 {8191, 8192}, {8193, 8640}};
    for (const auto& [minimum, size] : table)
        EXPECT_EQ(CreationPage::SufficientGridSize(minimum), size) << minimum;
    // A 2 nm cell edge at 300 kV with detectors to 50 mrad: ceil(2 * 0.00303 * 78.75 / 0.0019687482) = 243.
    const float lambda = 1.239842447f / std::sqrt((300.0f + 1022.0f) * 300.0f);
    EXPECT_EQ(CreationPage::SufficientGridSize(int64_t(std::ceil(2.0f * 0.00303f * (lambda * 40000.0f) / lambda))), 243);
}

TEST_F(SampleDialogTest, SuggestionWithoutWavelengthKeepsTheGrid)
{
    ASSERT_EQ(lib.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
    MS().m_nNX = 100;
    MS().m_nNY = 90;
    MS().m_nSlices = 7;
    Open(0);
    EXPECT_EQ(CreatePage().m_nSlices, 7);
    for (float kV : {0.0f, -20.0f}) {
        params.m_STEM.m_fHighTension = kV;
        Click(CreatePage(), CreationPage::IDC_SUGGEST);
        EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_NX), "100");
        EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_NY), "90");
        EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_SLICES), "2");  // the slice count does not need it
    }
    // Equidistant: the library's suggestion for slices of at least 0.02 nm.
    params.m_nSlicingScheme = 1;
    CreatePage().UpdateData(FALSE);
    EXPECT_TRUE(CreatePage().GetDlgItem(CreationPage::IDC_SLICES)->IsWindowEnabled());
    params.m_STEM.m_fHighTension = 300.0f;
    Click(CreatePage(), CreationPage::IDC_SUGGEST);
    EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_NX), "48");
    EXPECT_GE(CreatePage().m_nSlices, 1);
    EXPECT_LE(0.3905f / float(CreatePage().m_nSlices), 0.3905f);
}

TEST_F(SampleDialogTest, StartChecksRefuseBeforeTouchingAnything)
{
    ASSERT_EQ(lib.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
    MakeSlices({0.5f});
    MS().m_SliceStack = {0, 0};
    Open(0);
    ASSERT_EQ(CreatePage().m_nStructureState, CreationPage::LoadedReady);
    struct Case {
        const char* nx;
        const char* ny;
        const char* variants;
        uint64_t available;
        const char* message;
    };
    const uint64_t MB = uint64_t(1) << 20;
    const Case cases[] = {
        // 10000 x 8192 x 8192 x 2 slices x 8 bytes = 10240000 MB: beyond 32 bits, refused.
        {"8192", "8192", "10000", 16384 * MB,
         "Available physical memory (16384MB) is smaller than requested allocation size (10240000MB)."},
        {"31", "64", "1", 16384 * MB, "Invalid sampling. Aborting."},
        {"64", "8193", "1", 16384 * MB, "Invalid sampling. Aborting."},
        // The limits themselves pass the grid check and reach the memory check.
        {"32", "32", "1000", MB, "Available physical memory (1MB) is smaller than requested allocation size (16MB)."},
        {"8192", "8192", "1", MB, "Available physical memory (1MB) is smaller than requested allocation size (1024MB)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Type(CreatePage(), CreationPage::IDC_NX, c.nx);
        Type(CreatePage(), CreationPage::IDC_NY, c.ny);
        Type(CreatePage(), CreationPage::IDC_VARIANTS, c.variants);
        const uint64_t available = c.available;
        CreatePage().m_AvailableMemory = [available] { return available; };
        ui->ExpectMessageBox(c.message, IDOK);
        Click(CreatePage(), CreationPage::IDC_START);
        EXPECT_EQ(ui->MessageBoxes().back().caption, "Error");
        EXPECT_EQ(MS().m_Slices.size(), 1u);
        EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{0, 0}));
        EXPECT_EQ(MS().m_nNX, 32);
        EXPECT_TRUE(observer.calls.empty());
    }
    // An unknown available memory skips the check and says so.
    Type(CreatePage(), CreationPage::IDC_NX, "32");
    Type(CreatePage(), CreationPage::IDC_NY, "32");
    Type(CreatePage(), CreationPage::IDC_VARIANTS, "1");
    CreatePage().m_AvailableMemory = [] { return uint64_t(0); };
    ui->SetAutoAdvance(true);
    Click(CreatePage(), CreationPage::IDC_START);
    EXPECT_TRUE(Logged("Memory check prior to slice creation skipped: the available memory is unknown."));
    EXPECT_EQ(MS().m_Slices.size(), 2u);
    EXPECT_EQ(observer.calls, "<>");
}

TEST_F(SampleDialogTest, FinishedCreationTellsWhatWasApplied)
{
    ASSERT_EQ(lib.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
    MS().m_nNX = MS().m_nNY = 32;
    // Both absorption switches stored: opening clears the fixed one.
    MS().m_bAbsorptionPotentials = 1;
    MS().m_bFixAbsorption = 1;
    Open(0);
    EXPECT_EQ(MS().m_bFixAbsorption, 0);
    EXPECT_FALSE(CreatePage().GetDlgItem(CreationPage::IDC_ABSORPTION_FACTOR)->IsWindowEnabled());
    ui->SetAutoAdvance(true);
    // Absorption alone: logged, no box.
    Click(CreatePage(), CreationPage::IDC_START);
    EXPECT_TRUE(ui->MessageBoxes().empty());
    EXPECT_TRUE(Logged("Absorptive potentials are generated."));
    // Reverse slicing alone: the box with two lines.
    Click(CreatePage(), CreationPage::IDC_ABSORPTION);
    Click(CreatePage(), CreationPage::IDC_REVERSE);
    ui->ExpectMessageBox("Slice calculations finished.\nThe supercell is sliced in reversed order.", IDOK);
    Click(CreatePage(), CreationPage::IDC_START);
    ASSERT_EQ(ui->MessageBoxes().size(), 1u);
    EXPECT_EQ(ui->MessageBoxes()[0].text, "Slice calculations finished.\nThe supercell is sliced in reversed order.");
    EXPECT_EQ(ui->MessageBoxes()[0].caption, "Calculation finished");
    // Frozen lattice and Debye-Waller exclude each other.
    Click(CreatePage(), CreationPage::IDC_DEBYE_WALLER);
    Click(CreatePage(), CreationPage::IDC_FROZEN_LATTICE);
    EXPECT_EQ(MS().m_bFrozenLattice, 1);
    EXPECT_EQ(MS().m_bDebyeWaller, 0);
    Click(CreatePage(), CreationPage::IDC_FIX_ABSORPTION);
    EXPECT_TRUE(CreatePage().GetDlgItem(CreationPage::IDC_ABSORPTION_FACTOR)->IsWindowEnabled());
}

TEST_F(SampleDialogTest, SequenceEditing)
{
    // Slices A B C D x y are 0 .. 5.
    MakeSlices({0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
    Open(1);
    struct Case {
        const char* what;
        std::vector<unsigned> stack;
        std::vector<int> rows;       // selected in the sequence
        std::vector<int> sliceRows;  // selected in the slice list
        int button;
        std::vector<unsigned> result;
        std::vector<int> selected;
    };
    const std::vector<unsigned> abcd{0, 1, 2, 3};
    const Case cases[] = {
        {"move up", abcd, {1, 2}, {}, DataPage::IDC_MOVE_UP, {1, 2, 0, 3}, {0, 1}},
        {"move up from the top", abcd, {0, 2}, {}, DataPage::IDC_MOVE_UP, abcd, {0, 2}},
        {"move down", abcd, {1, 2}, {}, DataPage::IDC_MOVE_DOWN, {0, 3, 1, 2}, {2, 3}},
        {"move down from the bottom", abcd, {1, 3}, {}, DataPage::IDC_MOVE_DOWN, abcd, {1, 3}},
        {"duplicate", abcd, {1, 2}, {}, DataPage::IDC_DUPLICATE, {0, 1, 2, 1, 2, 3}, {1, 2}},
        {"duplicate all", {0, 1}, {}, {}, DataPage::IDC_DUPLICATE_ALL, {0, 1, 0, 1}, {}},
        {"invert", abcd, {0, 2, 3}, {}, DataPage::IDC_INVERT, {3, 1, 2, 0}, {0, 2, 3}},
        {"insert", abcd, {1, 3}, {4, 5}, DataPage::IDC_INSERT, {0, 1, 2, 4, 5, 3}, {4}},
        {"insert without selection", abcd, {}, {4}, DataPage::IDC_INSERT, {0, 1, 2, 3, 4}, {}},
        {"insert all", {0, 1}, {1}, {}, DataPage::IDC_INSERT_ALL, {0, 0, 1, 2, 3, 4, 5, 1}, {6}},
        {"remove", abcd, {1, 2}, {}, DataPage::IDC_REMOVE, {0, 3}, {1}},
        {"remove up to the end", abcd, {2, 3}, {}, DataPage::IDC_REMOVE, {0, 1}, {1}},
        {"remove all", abcd, {0, 1, 2, 3}, {}, DataPage::IDC_REMOVE, {}, {}},
        // Entry 9 names no slice: rows and stack positions differ, so the edit is refused.
        {"move up with an entry naming no slice", {0, 9, 1, 2}, {1}, {}, DataPage::IDC_MOVE_UP, {0, 9, 1, 2}, {1}},
        {"remove with an entry naming no slice", {0, 9, 1, 2}, {1}, {}, DataPage::IDC_REMOVE, {0, 9, 1, 2}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MS().m_SliceStack = c.stack;
        Refresh();
        for (int row : c.rows)
            SetupPage().m_SequenceList.SetSel(row, TRUE);
        for (int i = 0; i < SetupPage().m_SliceList.GetItemCount(); ++i)
            SetupPage().m_SliceList.SetItemState(i, 0, LVIS_SELECTED);
        for (int row : c.sliceRows)
            SetupPage().m_SliceList.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        Click(SetupPage(), c.button);
        EXPECT_EQ(MS().m_SliceStack, c.result);
        EXPECT_EQ(SelectedRows(), c.selected);
    }
    EXPECT_TRUE(Logged("ERROR: Internal slice data does not match to the displayed list."));
    // The hidden command clears the sequence.
    MS().m_nObjectSlices = 4;
    dlg.m_SetupPage.SendMessage(WM_COMMAND, MAKEWPARAM(DataPage::IDC_CLEAR_SEQUENCE, BN_CLICKED), 0);
    EXPECT_TRUE(MS().m_SliceStack.empty());
    EXPECT_EQ(MS().m_nObjectSlices, 0);
    EXPECT_TRUE(observer.calls.empty());
}

TEST_F(SampleDialogTest, DeletingSlicesRenumbersTheSequence)
{
    MakeSlices({0.1f, 0.2f, 0.3f});
    MS().m_SliceStack = {0, 1, 2, 1, 0};
    MS().m_strSliceFolder = "/tmp/series";
    MS().m_strSliceName = "s";
    Open(1);
    Refresh();
    SetupPage().m_SliceList.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    Click(SetupPage(), DataPage::IDC_DELETE);
    EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{0, 1, 0}));
    ASSERT_EQ(MS().m_Slices.size(), 2u);
    EXPECT_STREQ(MS().m_Slices[1].m_szTitle, "slice 2");
    EXPECT_EQ(SetupPage().m_SliceList.GetItemCount(), 2);
    EXPECT_EQ(SetupPage().m_SequenceList.GetCount(), 3);
    EXPECT_EQ(MS().m_strSliceName, "s");
    EXPECT_EQ(observer.calls, "<>");
    // Refused while the sequence holds an entry that names no slice.
    MS().m_SliceStack.push_back(7);
    Refresh();
    SetupPage().m_SliceList.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    Click(SetupPage(), DataPage::IDC_DELETE);
    EXPECT_EQ(MS().m_Slices.size(), 2u);
    // Delete All asks; No keeps everything, Yes empties records, sequence and series location.
    ui->ExpectMessageBox("All slice data will be deleted.\nDo you really want to do this?", IDNO);
    Click(SetupPage(), DataPage::IDC_DELETE_ALL);
    EXPECT_EQ(MS().m_Slices.size(), 2u);
    ui->ExpectMessageBox("All slice data will be deleted.", IDYES);
    Click(SetupPage(), DataPage::IDC_DELETE_ALL);
    EXPECT_TRUE(MS().m_Slices.empty());
    EXPECT_TRUE(MS().m_SliceStack.empty());
    EXPECT_TRUE(MS().m_strSliceFolder.empty());
    EXPECT_TRUE(MS().m_strSliceName.empty());
    EXPECT_EQ(SetupPage().m_SliceList.GetItemCount(), 0);
    EXPECT_EQ(observer.calls, "<><>");
}

TEST_F(SampleDialogTest, PeriodicStackUpToAThickness)
{
    Open(1);
    ui->ExpectMessageBox("Sample thickness cannot be defined without slice data.", IDOK);
    Click(SetupPage(), DataPage::IDC_SET_THICKNESS);
    MakeSlices({0.0f, 0.0f});
    ui->ExpectMessageBox("Sample thickness cannot be defined because slice data has zero thickness.", IDOK);
    Click(SetupPage(), DataPage::IDC_SET_THICKNESS);

    MakeSlices({0.2f, 0.3f});
    Refresh();
    struct Case {
        const char* text;
        std::vector<unsigned> stack;
    };
    const Case cases[] = {{"1.0", {0, 1, 0, 1}}, {"0.99", {0, 1, 0}}, {"0.1", {}}, {"0.5", {0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AnswerThickness(c.text);
        Click(SetupPage(), DataPage::IDC_SET_THICKNESS);
        EXPECT_EQ(MS().m_SliceStack, c.stack);
    }
    EXPECT_EQ(Text(SetupPage(), DataPage::IDC_MAX_THICKNESS), "0.5");
    // No end: refused, the sequence stays.
    for (const char* endless : {"inf", "nan", "1e400"}) {
        SCOPED_TRACE(endless);
        AnswerThickness(endless);
        ui->ExpectMessageBox("The sample thickness must be a finite number of nm.", IDOK);
        Click(SetupPage(), DataPage::IDC_SET_THICKNESS);
        EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{0, 1}));
    }
    // A huge thickness stops at the entry limit.
    AnswerThickness("1e30");
    ui->ExpectMessageBox("The object slice sequence is limited to 100000 entries.", IDOK);
    Click(SetupPage(), DataPage::IDC_SET_THICKNESS);
    ASSERT_EQ(MS().m_SliceStack.size(), DataPage::kMaxStackEntries);
    EXPECT_EQ(MS().m_SliceStack[99999], 1u);
    EXPECT_EQ(SetupPage().m_SequenceList.GetCount(), 100000);
}

TEST_F(SampleDialogTest, SequenceExportAndImport)
{
    Open(1);
    const std::string path = scratch.file("sequence.prm");
    ui->ExpectMessageBox("Aborting slice sequence import. Please, load phase gratings first!", IDOK);
    Click(SetupPage(), DataPage::IDC_IMPORT);

    MakeSlices({0.2f, 0.3f});
    MS().m_SliceStack = {1, 0, 0, 1, 1};
    Refresh();
    ui->ExpectFileDialog({scratch.file("sequence")});
    Click(SetupPage(), DataPage::IDC_EXPORT);
    EXPECT_EQ(testsupport::ReadBytes(path), "5\r\n1\r\n0\r\n0\r\n1\r\n1\r\n");
    MS().m_SliceStack = {0};
    ui->ExpectFileDialog({path});
    Click(SetupPage(), DataPage::IDC_IMPORT);
    EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{1, 0, 0, 1, 1}));

    // Five entries announced, one index out of range: the warning and the other four.
    testsupport::WriteBytes(path, "5\r\n0\r\n1\r\n7\r\n1\r\n0\r\n");
    ui->ExpectFileDialog({path});
    ui->ExpectMessageBox("Incomplete import of slice sequence from file [" + path + "].", IDOK);
    Click(SetupPage(), DataPage::IDC_IMPORT);
    EXPECT_EQ(ui->MessageBoxes().back().caption, "Warning");
    EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{0, 1, 1, 0}));

    // Fewer lines than announced, or a negative count: the sequence stays.
    for (const char* text : {"3\r\n0\r\n", "-2\r\n", ""}) {
        testsupport::WriteBytes(path, text);
        ui->ExpectFileDialog({path});
        ui->ExpectMessageBox("Failed to load slice sequence from file [" + path + "].", IDOK);
        Click(SetupPage(), DataPage::IDC_IMPORT);
        EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{0, 1, 1, 0}));
    }
    testsupport::WriteBytes(path, "0\r\n");
    ui->ExpectFileDialog({path});
    Click(SetupPage(), DataPage::IDC_IMPORT);
    EXPECT_TRUE(MS().m_SliceStack.empty());
}

TEST_F(SampleDialogTest, SliceSeriesSaveAndLoad)
{
    MakeSlices({0.2f, 0.3f});
    MS().m_SliceStack = {0, 1};
    MS().m_strStructureFile = "/data/cells/SrTiO3.cif";
    const std::vector<CSliceParams> saved = MS().m_Slices;
    Open(1);
    ui->SetAutoAdvance(true);
    const std::string folder = scratch.path().string();
    ui->ExpectFolderDialog(folder);
    ui->Then([&] {
        auto* save = dynamic_cast<CSaveSliceDataDlg*>(CWnd::GetActiveWindow());
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(Text(*save, CSaveSliceDataDlg::IDC_FOLDER), "/data/cells");
        EXPECT_EQ(Text(*save, CSaveSliceDataDlg::IDC_NAME), "SrTiO3");
        Click(*save, CSaveSliceDataDlg::IDC_BROWSE);
        EXPECT_EQ(Text(*save, CSaveSliceDataDlg::IDC_FOLDER), folder);
        Type(*save, CSaveSliceDataDlg::IDC_NAME, "series");
        Click(*save, IDOK);
    });
    ui->ExpectMessageBox("Slice data successfully saved.", IDOK);
    Click(SetupPage(), DataPage::IDC_SAVE);
    EXPECT_TRUE(Logged("Saving slice data to folder [/data/cells] with file name [SrTiO3]."));
    for (const char* name : {"series_001.sli", "series_002.sli", "series.slp"})
        EXPECT_TRUE(std::filesystem::exists(scratch.file(name))) << name;
    EXPECT_EQ(MS().m_strSliceFolder, folder + "/");
    EXPECT_EQ(MS().m_strSliceName, "series");

    ui->ExpectMessageBox("All slice data will be deleted.", IDYES);
    Click(SetupPage(), DataPage::IDC_DELETE_ALL);
    ASSERT_TRUE(MS().m_Slices.empty());
    observer.calls.clear();

    // Chosen in reverse order, loaded in name order, gratings bit for bit.
    MS().m_nNX = MS().m_nNY = 7;
    ui->ExpectFileDialog({scratch.file("series_002.sli"), scratch.file("series_001.sli")});
    Click(SetupPage(), DataPage::IDC_LOAD);
    EXPECT_EQ(observer.calls, "<>");
    ASSERT_EQ(MS().m_Slices.size(), 2u);
    EXPECT_EQ(MS().m_nNX, 32);
    EXPECT_FLOAT_EQ(MS().m_fCellX, 32 * 0.0125f);
    for (size_t k = 0; k < 2; ++k) {
        CSliceParams& loaded = MS().m_Slices[k];
        CSliceParams original = saved[k];
        EXPECT_STREQ(loaded.m_szTitle, original.m_szTitle);
        EXPECT_EQ(loaded.m_fThickness, original.m_fThickness);
        ASSERT_NE(loaded.GetVariation(0), nullptr);
        EXPECT_EQ(std::memcmp(loaded.GetVariation(0), original.GetVariation(0), 32 * 32 * 8), 0) << k;
    }
    EXPECT_EQ(SetupPage().m_SliceList.GetItemCount(), 2);
    EXPECT_EQ(SetupPage().m_SliceList.GetItemText(1, 3), scratch.file("series_002.sli"));

    // A file of another grid is skipped with the warning; the others still load.
    {
        CMultiSliceParams other;
        other.m_pLog = &log;
        std::swap(other.m_Slices, MS().m_Slices);
        MakeSlices({0.25f}, 64, 64);
        std::swap(other.m_Slices, MS().m_Slices);
        ASSERT_TRUE(other.SaveSliceData(folder, "other"));
    }
    ui->ExpectFileDialog({scratch.file("other_001.sli"), scratch.file("series_001.sli")});
    Click(SetupPage(), DataPage::IDC_LOAD);
    EXPECT_TRUE(Logged("Warning: Mismatch between existing stack parameters and new slice parameters, file (" +
                       scratch.file("other_001.sli") + ") skipped."));
    EXPECT_EQ(MS().m_Slices.size(), 3u);

    // Cancelling the choice.
    ui->ExpectFileDialogCancel();
    ui->ExpectMessageBox("Slice loading aborted by user.", IDOK);
    Click(SetupPage(), DataPage::IDC_LOAD);
    EXPECT_EQ(MS().m_Slices.size(), 3u);

    // Every file dialog ran on this thread.
    for (std::thread::id id : files->threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(files->threads.size(), 3u);
}

TEST_F(SampleDialogTest, SeriesLoadStopsAtADamagedHeaderAndDropsUnreadData)
{
    MakeSlices({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    ASSERT_TRUE(MS().SaveSliceData(scratch.path().string(), "five"));
    MS().m_Slices.clear();
    std::vector<std::string> paths;
    for (int k = 5; k >= 1; --k)
        paths.push_back(scratch.file("five_00" + std::to_string(k) + ".sli"));
    // The third file's header is cut short.
    std::filesystem::resize_file(paths[2], 100);
    Open(1);
    ui->SetAutoAdvance(true);
    ui->ExpectFileDialog(paths);
    ui->ExpectMessageBox("Slice loading failed. Failed to load EMS slice parameters.", IDOK);
    Click(SetupPage(), DataPage::IDC_LOAD);
    EXPECT_EQ(MS().m_Slices.size(), 2u);
    EXPECT_TRUE(Logged("Warning: Failed to load EMS slice parameters from (" + paths[2] + ")."));
    EXPECT_TRUE(Logged("ERROR: Slice loading failed. Failed to load EMS slice parameters."));

    // A file whose header reads but whose data cannot be: potential data (type 1 at byte 128) without a
    // high tension (float at byte 4160). Its record goes again, unfilled, and the load goes on.
    MakeSlices({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    ASSERT_TRUE(MS().SaveSliceData(scratch.path().string(), "five"));
    MS().m_Slices.clear();
    {
        std::fstream file(paths[1], std::ios::in | std::ios::out | std::ios::binary);
        const int32_t potential = 1;
        const float noTension = 0.0f;
        file.seekp(128);
        file.write(reinterpret_cast<const char*>(&potential), 4);
        file.seekp(4160);
        file.write(reinterpret_cast<const char*>(&noTension), 4);
    }
    ui->ExpectFileDialog(paths);
    Click(SetupPage(), DataPage::IDC_LOAD);
    ASSERT_EQ(MS().m_Slices.size(), 4u);
    EXPECT_STREQ(MS().m_Slices[3].m_szTitle, "slice 4");
    EXPECT_TRUE(Logged("Warning: Failed to load EMS slice data from file (" + paths[1] + ")."));
}

TEST_F(SampleDialogTest, SeriesNameProposals)
{
    Open(1);
    struct Case {
        const char* structure;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/data/SrTiO3.cel", "/data", "SrTiO3"},
        {"/data.v2/cell", "/data.v2", "cell"},
        {"SrTiO3", "", "SrTiO3"},
        {"SrTiO3.cel", "", "SrTiO3"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structure);
        MS().m_strStructureFile = c.structure;
        ui->Then([&] {
            auto* save = dynamic_cast<CSaveSliceDataDlg*>(CWnd::GetActiveWindow());
            ASSERT_NE(save, nullptr);
            EXPECT_EQ(Text(*save, CSaveSliceDataDlg::IDC_FOLDER), c.folder);
            EXPECT_EQ(Text(*save, CSaveSliceDataDlg::IDC_NAME), c.name);
            Click(*save, IDCANCEL);
        });
        Click(SetupPage(), DataPage::IDC_SAVE);
    }
}

TEST_F(SampleDialogTest, OnlyOkClosesAndOnlyWithinTheWaveLimit)
{
    params.m_nSampleSetupTab = 5;
    MS().m_nSlices = 0;
    MS().m_nNX = 4097;
    MS().m_nRepeatX = 2;
    ui->ExpectMessageBox("Supercell repetition causes too large slices.\nMaximum allowed slice size is (8192 x 8192).",
                         IDOK);
    ui->Then([&] {
        EXPECT_EQ(dlg.m_Tab.GetCurSel(), 1);
        EXPECT_EQ(dlg.m_Tab.GetItemText(0), "Slice Creation");
        EXPECT_EQ(dlg.m_Tab.GetItemText(1), "Slice Data Setup");
        EXPECT_EQ(params.m_nSampleSetupTab, 1);
        EXPECT_TRUE(SetupPage().IsWindowVisible());
        EXPECT_FALSE(CreatePage().IsWindowVisible());
        EXPECT_EQ(CreatePage().m_nSlices, 1);
        EXPECT_EQ(dlg.m_ToolTip.GetToolText(dlg.GetDlgItem(IDOK)), "Close and apply the changes.");
        EXPECT_EQ(CreatePage().m_ToolTip.GetToolCount(), 18);
        EXPECT_EQ(SetupPage().m_ToolTip.GetToolCount(), 22);
        EXPECT_EQ(SetupPage().m_ToolTip.GetToolText(SetupPage().GetDlgItem(DataPage::IDC_SET_THICKNESS)),
                  "Generate a periodic stack of slices from the right list with a given thickness.");
        EXPECT_TRUE(UserInput::Key(dlg.m_hWnd, VK_ESCAPE));
        EXPECT_TRUE(UserInput::Close(dlg.m_hWnd));
        EXPECT_FALSE(dlg.EndRequested());
        Click(dlg, IDOK);
        EXPECT_FALSE(dlg.EndRequested());
        MS().m_nNX = 4096;
        dlg.UpdateData(FALSE);
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), 0));
        EXPECT_EQ(params.m_nSampleSetupTab, 0);
        EXPECT_TRUE(CreatePage().IsWindowVisible());
        Click(dlg, IDOK);
        EXPECT_TRUE(dlg.EndRequested());
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(ui->MessageBoxes().size(), 1u);
    EXPECT_EQ(ui->MessageBoxes()[0].caption, "Error");

    CMultisliceOptionsDlg missing;
    missing.m_pParams = &params;
    EXPECT_EQ(missing.DoModal(), IDCANCEL);
    missing.m_pParams = nullptr;
    missing.m_pMultiSlice = &lib;
    EXPECT_EQ(missing.DoModal(), IDCANCEL);
}

TEST_F(SampleDialogTest, RepetitionIsLimitedToOneToHundred)
{
    Open(1);
    Type(SetupPage(), DataPage::IDC_REPEAT_Y, "101");
    ui->ExpectMessageBox("Enter an integer between 1 and 100.", IDOK);
    Click(dlg, IDOK);
    EXPECT_TRUE(dlg.IsWindowVisible());
    Type(SetupPage(), DataPage::IDC_REPEAT_Y, "64");  // 128 x 64 = 8192
    Click(dlg, IDOK);
    EXPECT_EQ(MS().m_nRepeatY, 64);
    EXPECT_FALSE(dlg.IsWindowVisible());  // a dialog without its modal loop only hides
}

}  // namespace
