// The sample parameter dialog on the headless backend with the real slice library: structure loading,
// sampling suggestion and slice creation through the creation page, the checks before creation, and the
// dialog's own OK, tab and close rules. The slice stack editor and slice series: test_slice_stack_dialog.cpp.
#include "SampleDialogFixture.h"

#include "sample/dialogs/OrientCellDlg.h"

namespace sampledialog {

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

// A structure file that fails to load says why (the library's reason) and leaves the page on the file the
// library still holds; a cell without atoms loads but is not ready for slicing.
TEST_F(SampleDialogTest, AFailedLoadSaysWhyAndTheFieldKeepsTheLoadedFile)
{
    const std::string cif = KESTRAN_SOURCE_DIR "/data/SrTiO3.cif";
    const std::string cell = "_cell_length_b 4\n_cell_length_c 4\n_cell_angle_alpha 90\n_cell_angle_beta 90\n"
                             "_cell_angle_gamma 90\n";
    const std::string sites = "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
                              "_atom_site_fract_y\n_atom_site_fract_z\nSr1 Sr 0 0 0\n";
    struct Case {
        const char* what;
        std::string content;
        const char* reason;  // the library's words, after "Malformed CIF file "<path>": "
    };
    const Case cases[] = {
        {"no cell", "data_nocell\n" + sites, "no data block with a cell."},
        {"a = 0", "data_flat\n_cell_length_a 0\n" + cell + sites, "the cell lengths and angles do not form a cell."},
        {"not a CIF", "This is a note about SrTiO3, not a structure file.\n", ""},
    };
    Open(0);
    ui->ExpectFileDialog({cif}, 2);
    Click(CreatePage(), CreationPage::IDC_SELECT_FILE);
    ASSERT_EQ(CreatePage().m_nStructureState, CreationPage::LoadedReady);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch.file(std::string(c.what) + ".cif");
        testsupport::WriteBytes(path, c.content);
        const std::string head = "Failed to load structure from file: " + path + "\n\nMalformed CIF file \"" + path + "\": ";
        ui->ExpectFileDialog({path}, 2);
        ui->ExpectMessageBox(head + c.reason, IDOK);
        Click(CreatePage(), CreationPage::IDC_SELECT_FILE);
        ASSERT_FALSE(ui->MessageBoxes().empty());
        const std::string& text = ui->MessageBoxes().back().text;
        ASSERT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_GT(text.size(), head.size()) << "a reason follows";
        EXPECT_TRUE(Logged("- Malformed CIF file \"" + path + "\": "));
        // The library keeps SrTiO3, and so does the page.
        EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_CELL_FILE), cif);
        EXPECT_EQ(MS().m_strStructureFile, cif);
        EXPECT_EQ(params.m_nStructureFileType, 2);
        EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_INFO),
                  "(Loaded) size (x,y,z) [nm]: 0.3905, 0.3905, 0.3905,  # atoms: 5.");
        EXPECT_TRUE(CreatePage().GetDlgItem(CreationPage::IDC_START)->IsWindowEnabled());
    }

    // A cell without atoms is a structure, but nothing to slice.
    const std::string empty = scratch.file("empty.cif");
    testsupport::WriteBytes(empty, "data_empty\n_cell_length_a 4\n" + cell);
    ui->ExpectFileDialog({empty}, 2);
    Click(CreatePage(), CreationPage::IDC_SELECT_FILE);
    EXPECT_EQ(CreatePage().m_nStructureState, CreationPage::Loaded);
    EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_CELL_FILE), empty);
    EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_INFO), "Warning: loaded structure has no atoms");
    EXPECT_FALSE(CreatePage().GetDlgItem(CreationPage::IDC_START)->IsWindowEnabled());
    EXPECT_FALSE(CreationPage::IsReady(&lib));
    // Opened again on it, the page says the same.
    dlg.DestroyWindow();
    Open(0);
    EXPECT_EQ(CreatePage().m_nStructureState, CreationPage::Loaded);
    EXPECT_FALSE(CreatePage().GetDlgItem(CreationPage::IDC_START)->IsWindowEnabled());
}

// The file's name decides how it is read, whatever filter listed it; a name without either extension
// is read as the chosen filter says. The type stored with the path is the one read, so Reload and the
// next start read it the same way.
TEST_F(SampleDialogTest, TheExtensionDecidesHowAStructureFileIsRead)
{
    // SrTiO3 (5 atoms) as CIF and Si (8 atoms) as CEL, also under names that tell nothing.
    const std::string cif = KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", cel = KESTRAN_SOURCE_DIR "/data/Si.cel";
    const std::string upper = scratch.file("SRTIO3.CIF"), plainCif = scratch.file("srtio3.txt");
    const std::string plainCel = scratch.file("si.structure");
    testsupport::WriteBytes(upper, testsupport::ReadBytes(cif));
    testsupport::WriteBytes(plainCif, testsupport::ReadBytes(cif));
    testsupport::WriteBytes(plainCel, testsupport::ReadBytes(cel));
    const struct {
        std::string path;
        int filter;  // 1 "(CEL)", 2 "(CIF)"
        int type;    // stored afterwards
        int atoms;
    } cases[] = {
        {cif, 1, 2, 5}, {cel, 2, 1, 8}, {upper, 1, 2, 5}, {plainCif, 2, 2, 5}, {plainCel, 1, 1, 8},
    };
    Open(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ui->ExpectFileDialog({c.path}, c.filter);
        Click(CreatePage(), CreationPage::IDC_SELECT_FILE);
        EXPECT_EQ(CreatePage().m_nStructureState, CreationPage::LoadedReady);
        EXPECT_EQ(MS().m_strStructureFile, c.path);
        EXPECT_EQ(params.m_nStructureFileType, c.type);
        float lengths[3] = {}, angles[3] = {};
        int atoms = 0;
        ASSERT_TRUE(CreationPage::QueryCell(&lib, lengths, angles, atoms));
        EXPECT_EQ(atoms, c.atoms);
        // Reload reads it again the same way.
        Click(CreatePage(), CreationPage::IDC_RELOAD_FILE);
        EXPECT_EQ(CreatePage().m_nStructureState, CreationPage::LoadedReady);
    }
    EXPECT_TRUE(ui->MessageBoxes().empty());

    // Settings of an older start that stored the filter's type with a CIF name still load it.
    CMainParams settings;
    settings.m_MSParams.m_strStructureFile = cif;
    settings.m_nStructureFileType = 1;
    EXPECT_EQ(CreationPage::LoadSettingsStructure(&lib, settings, &log), 1);
    EXPECT_TRUE(CreationPage::IsReady(&lib));
}

// At start-up the structure file the settings name is loaded, so that the page opens ready for slicing.
TEST_F(SampleDialogTest, TheSettingsStructureIsLoadedAtStartUp)
{
    CMainParams settings;
    settings.m_MSParams.m_strStructureFile = KESTRAN_SOURCE_DIR "/data/SrTiO3.cel";
    settings.m_nStructureFileType = 1;
    EXPECT_EQ(CreationPage::LoadSettingsStructure(&lib, settings, &log), 1);
    EXPECT_TRUE(CreationPage::IsReady(&lib));
    Open(0);
    EXPECT_EQ(CreatePage().m_nStructureState, CreationPage::LoadedReady);
    EXPECT_TRUE(CreatePage().GetDlgItem(CreationPage::IDC_START)->IsWindowEnabled());

    // Nothing named, a missing file, no library: nothing loaded, and no message box at start-up.
    settings.m_MSParams.m_strStructureFile.clear();
    EXPECT_EQ(CreationPage::LoadSettingsStructure(&lib, settings, &log), 0);
    settings.m_MSParams.m_strStructureFile = scratch.file("moved.cif");
    settings.m_nStructureFileType = 2;
    EXPECT_EQ(CreationPage::LoadSettingsStructure(&lib, settings, &log), 0);
    EXPECT_TRUE(Logged("Failed to load structure from file: " + scratch.file("moved.cif")));
    EXPECT_EQ(CreationPage::LoadSettingsStructure(nullptr, settings, &log), 0);
    EXPECT_TRUE(ui->MessageBoxes().empty());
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
        // 1000 x 8192 x 8192 x 2 slices x 8 bytes = 1024000 MB: beyond 32 bits, refused.
        {"8192", "8192", "1000", 16384 * MB,
         "Available physical memory (16384MB) is smaller than requested allocation size (1024000MB)."},
        // A grid outside the range table is refused naming the field, the text and that it was typed here.
        {"31", "64", "1", 16384 * MB,
         "Error: Horizontally (X) is \"31\" (typed in the dialog \"Sample Parameters\"), it takes an integer between "
         "32 and 8192. The slice creation is not started."},
        {"64", "8193", "1", 16384 * MB,
         "Error: Vertically (Y) is \"8193\" (typed in the dialog \"Sample Parameters\"), it takes an integer between "
         "32 and 8192. The slice creation is not started."},
        {"64", "64", "0", 16384 * MB,
         "Error: Atomic configurations is \"0\" (typed in the dialog \"Sample Parameters\"), it takes an integer "
         "between 1 and 1000. The slice creation is not started."},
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
}  // namespace sampledialog
