// The structure modification dialog driven on the headless backend, on the real slice library with
// SrTiO3 (cubic, a = 0.3905 nm, 5 atoms) and on the fake one where a library failure is needed.
#include "../support/DialogFamily.h"
#include "../support/SaveFailures.h"
#include "../support/TestFiles.h"
#include "../ui/UiFixture.h"

#include "FakeRecord.h"
#include "params/LogFile.h"
#include "params/MainParams.h"
#include "params/dialogs/ValuePrompts.h"
#include "platform/Format.h"
#include "platform/ui/FileErrorBox.h"
#include "sample/SliceLibrary.h"
#include "sample/dialogs/OrientCellDlg.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr float kEdge = 0.3905f;                  // SrTiO3 cell edge [nm]
// Not constexpr like kEdge, since std::sqrt is not a constant expression in standard C++ before
// C++26. The value is 0.3905 x 1.41421 = 0.55225.
const float kDiagonal = kEdge * std::sqrt(2.0f);  // |[110]| = 0.55225 nm

// Each test queues its user actions with ui->Then and then calls DoModal, which runs the steps in
// order while the dialog is open; the last step closes the dialog, so DoModal returns and the test
// can look at the result, the log and the library. A button that opens a modal prompt needs a step
// of its own, because the answer has to come from a later step that finds the prompt active. A
// failed ASSERT inside a step or helper leaves only that step or helper, not the test.
class OrientCellDlgTest : public UiTest {
protected:
    void SetUp() override
    {
        // Comes first: the template loading below already uses the session.
        UiTest::SetUp();
        // The record is shared by whoever calls TheFakeRecord(), so what an earlier test stored in
        // it, such as a refused cell or a slice count, has to go before the next one starts.
        TheFakeRecord().Reset();
        for (const char* file : {"/resources/sample.dlg", "/resources/display.dlg", "/resources/params.dlg"}) {
            std::string error;
            ASSERT_TRUE(session->LoadDialogTemplateFile(std::string(KESTRAN_SOURCE_DIR) + file, &error)) << error;
        }
        log.SetPath(scratch.file("Log.txt"));
        // SetUpDialog takes the address of the first of these view parameters, so they have to be
        // allocated before any test sets up a dialog.
        ASSERT_EQ(params.AllocateViewParams(9), 1);
    }

    void LoadSrTiO3()
    {
        // The two calls report success differently: Load returns 1, LoadCell returns 0. The second
        // argument of LoadCell is the file format, 1 for CEL and 2 for CIF.
        ASSERT_EQ(ms.Load(DOVRIN_LIBRARY_PATH, 1), 1);
        ASSERT_EQ(ms.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
    }

    // What the owner does before DoModal.
    void SetUpDialog() { SetUpDialog(dlg); }
    // A structure has to be in the library before this is called, because SetMultiSlice reads it
    // at once: tests look at m_InStruct and m_vCellSize before DoModal. The call stands last so
    // that the log and parameters are in place when it reads; a failed read writes to m_pLog.
    void SetUpDialog(COrientCellDlg& d)
    {
        d.m_pLog = &log;
        d.m_pViewParams = &params.m_pObjPVParams[0];
        // 1 is the CEL entry of the save dialog; a save changes it to the entry chosen last.
        d.m_nSaveType = 1;
        d.m_nSliceScheme = 0;
        d.m_pSTEMParams = &params.m_STEM;
        d.m_pMSParams = &params.m_MSParams;
        d.SetMultiSlice(&ms);
    }

    // Looks only in the fixture's own dialog. Tests that create a dialog per case pass it to Item
    // themselves.
    HWND Ctl(int id) const { return Item(dlg, id); }
    void Click(int id) { EXPECT_TRUE(UserInput::Click(Ctl(id))) << id; }
    void Select(int id, int index) { EXPECT_TRUE(UserInput::SelectItem(Ctl(id), index)) << id; }

    // Queues the answer of the three-component prompt that the step before opens.
    void AnswerVector(float x, float y, float z)
    {
        // The components are captured by value because the step runs inside DoModal, long after
        // this helper has returned.
        ui->Then([=, this] {
            CWnd* prompt = CWnd::GetActiveWindow();
            // Without this check a prompt that failed to open would go unnoticed here, and the
            // typing below would be aimed at the dialog itself.
            ASSERT_NE(prompt, &dlg);
            const int ids[3] = {CSetV3DDlg::IDC_X, CSetV3DDlg::IDC_Y, CSetV3DDlg::IDC_Z};
            const float values[3] = {x, y, z};
            // "%g" keeps six significant digits, enough for the values used here, such as 999.5
            // and 1000, to arrive unchanged.
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(UserInput::Type(Item(*prompt, ids[i]), Format("%g", values[i])));
            EXPECT_TRUE(UserInput::Click(Item(*prompt, IDOK)));
        });
    }
    // Queues the answer of the one-value prompt that the step before opens.
    void AnswerFloat(const char* text)
    {
        // Only the pointer is copied, so the text has to live until DoModal has run the step.
        // String literals do; the buffer of a temporary string would not.
        ui->Then([=] {
            CWnd* prompt = CWnd::GetActiveWindow();
            EXPECT_TRUE(UserInput::Type(Item(*prompt, CSetFloatDlg::IDC_VALUE), text));
            EXPECT_TRUE(UserInput::Click(Item(*prompt, IDOK)));
        });
    }
    // Clicks a button that opens the vector prompt and answers it.
    void SetVector(int button, float x, float y, float z)
    {
        // Click and answer are two steps: the prompt is the active window only once the click has
        // been made, and the answer looks for it there.
        ui->Then([=, this] { Click(button); });
        AnswerVector(x, y, z);
    }

    // The library's current cell and atoms.
    struct Cell {
        // T holds three floats per atom: T[3i + 1] is Biso in nm² and T[3i + 2] the occupancy.
        float lengths[3] = {};
        int atoms = 0;
        std::vector<int> Z;
        std::vector<float> T;
    };
    // Asks the library itself, not the dialog, so the tests see what was really handed over. It
    // takes two calls: the first gives the atom count, from which the buffers of the second are
    // sized, one int and twice three floats per atom.
    Cell LibraryCell()
    {
        Cell c;
        float angles[3];
        int err = 0;
        ms.m_lpGetCellInfo(c.lengths, angles, &c.atoms, &err);
        EXPECT_EQ(err, 0);
        c.Z.resize(size_t(c.atoms));
        c.T.resize(3 * size_t(c.atoms));
        // The second call fills this buffer too, but no test looks at it, so it is not part of the
        // result.
        std::vector<float> P(3 * size_t(c.atoms));
        int count = c.atoms;
        ms.m_lpGetCellAtoms(&c.atoms, &count, c.Z.data(), c.T.data(), P.data(), &err);
        EXPECT_EQ(err, 0);
        return c;
    }

    // The tolerance of 1e-4 nm absorbs float rounding and the digits lost in a file, and still
    // tells 0.3905 from 0.55225 nm clearly.
    void ExpectLibraryCell(float a, float b, float c, int atoms)
    {
        const Cell cell = LibraryCell();
        EXPECT_NEAR(cell.lengths[0], a, 1e-4f);
        EXPECT_NEAR(cell.lengths[1], b, 1e-4f);
        EXPECT_NEAR(cell.lengths[2], c, 1e-4f);
        EXPECT_EQ(cell.atoms, atoms);
    }

    // Both axes back to their defaults, then set through their prompts in the order given.
    void SetAxes(int firstButton, const CV3D& first, int secondButton, const CV3D& second)
    {
        // The defaults are projection [0 0 1] and up [0 1 0]. Without this step the axes of an
        // earlier case could lie along the new first one, and its prompt would refuse it. The
        // caller picks the order so that neither axis is parallel to the other one at the moment
        // it is typed: for up [1 0 0] and projection [0 -1 0] the up axis goes first, since the
        // projection would be antiparallel to the default up.
        ui->Then([this] {
            Click(COrientCellDlg::IDC_DEFAULT_PROJ);
            Click(COrientCellDlg::IDC_DEFAULT_UP);
        });
        SetVector(firstButton, first.x, first.y, first.z);
        SetVector(secondButton, second.x, second.y, second.z);
    }

    // Projection [110] through the prompt, then "Auto Orient && Size".
    void OrientAlong110()
    {
        // Queues three steps: open the prompt, answer it, press the button. The resulting cell is
        // 0.55225 x 0.3905 x 0.55225 nm, twice the volume of the cubic one (√2 x 1 x √2 = 2), so
        // it holds 2 x 5 = 10 atoms.
        SetVector(COrientCellDlg::IDC_SET_PROJ, 1, 1, 0);
        ui->Then([this] { Click(COrientCellDlg::IDC_AUTO_ORIENT); });
    }

    // A tolerance of 0 asks for exact equality, which suits axes with whole-number components;
    // cell lengths are computed and use the default.
    static void ExpectVector(const CV3D& v, float x, float y, float z, float tolerance = 1e-4f)
    {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }

    // A CIF of space group P 1 in the scratch folder: the cell's lengths [A] and angles [deg], the atom
    // columns after label, type and fractional x, y, z, and one line per atom.
    std::string WriteP1Cif(const char* name, const char* cell, const char* columns, const char* atoms)
    {
        // The name serves both as the file name and as the CIF data block name, so it must not
        // contain blanks.
        const std::string path = scratch.file(std::string(name) + ".cif");
        float v[6] = {};
        // The cell comes as one string to keep the calls short. A string with fewer than six
        // numbers fails here, and the numbers that were not read stay 0.
        EXPECT_EQ(std::sscanf(cell, "%f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 6) << cell;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when the path is returned. Each atom line needs a value for the five fixed columns plus
        // one for each line in columns; with empty columns "Si1 Si 0 0 0" is a full line.
        std::ofstream(path) << "data_" << name << "\n_cell_length_a " << v[0] << "\n_cell_length_b " << v[1]
                            << "\n_cell_length_c " << v[2] << "\n_cell_angle_alpha " << v[3] << "\n_cell_angle_beta "
                            << v[4] << "\n_cell_angle_gamma " << v[5]
                            << "\n_space_group_name_H-M_alt 'P 1'\n_space_group_IT_number 1\n"
                               "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
                               "_atom_site_fract_y\n_atom_site_fract_z\n"
                            << columns << atoms;
        return path;
    }

    // The library built every orientation the dialog asked for.
    void ExpectNoRefusedOrientation() { EXPECT_EQ(LogText().find("failed to change the structure orientation"), std::string::npos); }

    // Reads the file anew on each call, so a step sees the lines written up to that moment. A log
    // that does not exist gives an empty string, so a test for a missing line passes then as well.
    std::string LogText()
    {
        std::ifstream in(scratch.file("Log.txt"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The order of these members matters: they are destroyed from last to first, so the dialog
    // goes before the library, the parameters and the log it points to, and the scratch folder
    // goes last.
    testsupport::ScratchDir scratch;
    CLogFile log;
    CMainParams params;
    CMultiSlice ms;
    COrientCellDlg dlg;
};

// Runs the whole path of an accepted change: starting state, orientation along [110], slice
// markers, refused and given confirmation, and at last the cell in the library.
TEST_F(OrientCellDlgTest, SrTiO3AlongThe110AxisIsAcceptedIntoTheLibrary)
{
    LoadSrTiO3();
    SetUpDialog();
    ui->Then([this] {
        // The state before any edit: the default up axis and the cubic cell as read, shown in the
        // read-only fields too.
        ExpectVector(dlg.m_vUpAxis, 0, 1, 0, 0);
        ExpectVector(dlg.m_vCellSize, kEdge, kEdge, kEdge);
        EXPECT_EQ(State(dlg, COrientCellDlg::IDC_SIZE_A).text, "0.3905");
        EXPECT_EQ(State(dlg, COrientCellDlg::IDC_UP_V).text, "1");
        EXPECT_EQ(dlg.m_OutStruct.m_Atoms.size(), 5u);
    });
    OrientAlong110();
    ui->Then([this] {
        ExpectVector(dlg.m_vProjAxis, 1, 1, 0, 0);
        // Only the projection was typed. The button chose the up axis [0 0 1], at right angles to
        // [1 1 0], and with it the cell edges: one cubic edge along up, and a face diagonal along
        // each of the other two directions.
        ExpectVector(dlg.m_vUpAxis, 0, 0, 1, 0);
        ExpectVector(dlg.m_vCellSize, kDiagonal, kEdge, kDiagonal);
        EXPECT_EQ(State(dlg, COrientCellDlg::IDC_SIZE_A).text, "0.55225");
        EXPECT_EQ(dlg.m_OutStruct.m_Atoms.size(), 10u);
        EXPECT_NEAR(dlg.m_OutStruct.m_fCellA, kDiagonal, 1e-4f);
        EXPECT_EQ(State(dlg, COrientCellDlg::IDC_SPECIES).text, "3 species");
        const std::string composition = State(dlg, COrientCellDlg::IDC_COMPOSITION).text;
        for (const char* element : {"Sr", "Ti", "O"})
            EXPECT_NE(composition.find(element), std::string::npos) << composition;
        // The slice controls stay off for the top view.
        EXPECT_FALSE(State(dlg, COrientCellDlg::IDC_SLICES).Enabled());
        // Any check of the slice markers has to come after this: they belong to plane 1, and the
        // slice controls are off in plane 0.
        Select(COrientCellDlg::IDC_PROJ_PLANE, 1);
        EXPECT_TRUE(State(dlg, COrientCellDlg::IDC_SLICES).Enabled());
        Click(COrientCellDlg::IDC_SHOW_SLICES);
        Select(COrientCellDlg::IDC_SLICES, 0);
        // Entry 0 lets the library choose the slices. Three lines mean four slices of 0.55225 / 4
        // = 0.138 nm each, since only the inner boundaries are marked, at the fractions 0.25, 0.5
        // and 0.75. The ASSERT keeps the loop below from reading past a shorter list.
        ASSERT_EQ(dlg.m_nLines, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(dlg.m_pfLines[size_t(i)], 0.25f * float(i + 1), 1e-3f) << i;
        // The dialog and its preview window each keep a line count, so both are checked.
        ASSERT_EQ(dlg.m_PreviewWnd.m_nLines, 3);
        // Back to the top view: the marker lines go.
        Select(COrientCellDlg::IDC_PROJ_PLANE, 0);
        EXPECT_EQ(dlg.m_PreviewWnd.m_nLines, 0);
        EXPECT_FALSE(State(dlg, COrientCellDlg::IDC_SHOW_SLICES).Enabled());
        // "No" changes nothing; "Yes" closes.
        ui->ExpectMessageBox("The change cannot be undone.", IDNO);
        // The answer has to be queued before the click that brings up the box. The expected text
        // need only be a part of the message: this box and the next show the same question,
        // matched by different parts of it.
        Click(IDOK);
        EXPECT_FALSE(dlg.EndRequested());
        ui->ExpectMessageBox("Are you sure?", IDYES);
        Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The count is asserted first because the next line indexes the second box.
    ASSERT_EQ(ui->MessageBoxes().size(), 2u);
    EXPECT_EQ(ui->MessageBoxes()[1].caption, "Modifying the structure?");
    // The library's current structure is now the oriented one, no longer the cell that was loaded.
    ExpectLibraryCell(kDiagonal, kEdge, kDiagonal, 10);
}

// The preview is built by the same library that holds the input. Cancelling after a successful
// preview therefore has to leave the cubic cell with its 5 atoms there, not the 10-atom one.
TEST_F(OrientCellDlgTest, CancelLeavesTheInputStructureInTheLibrary)
{
    LoadSrTiO3();
    SetUpDialog();
    OrientAlong110();
    ui->Then([this] {
        EXPECT_EQ(dlg.m_OutStruct.m_Atoms.size(), 10u);
        Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ExpectLibraryCell(kEdge, kEdge, kEdge, 5);
}

TEST_F(OrientCellDlgTest, BisoEditReachesOnlyTheOutputAndTheAcceptedLibraryStructure)
{
    LoadSrTiO3();
    SetUpDialog();
    // Looks up the first type by its own four properties, which has to lead back to index 0. It
    // also shows that Z alone does not identify a type: charge, Biso and occupancy belong to the
    // key.
    const int sr = dlg.m_InStruct.FindAtomType(38, dlg.m_InStruct.m_AtomTypes[0].m_fCharge,
                                               dlg.m_InStruct.m_AtomTypes[0].m_fBiso,
                                               dlg.m_InStruct.m_AtomTypes[0].m_fOccupancy);
    ASSERT_EQ(dlg.m_InStruct.m_AtomTypes[0].m_nZ, 38) << "SrTiO3.cif lists Sr first";
    ASSERT_EQ(sr, 0);
    const float inputBiso = dlg.m_InStruct.m_AtomTypes[0].m_fBiso;
    // The value set below must differ from the one in the file, or a lost edit would look like a
    // successful one.
    ASSERT_NE(inputBiso, 0.005f);
    ui->Then([this] {
        auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(COrientCellDlg::IDC_ATOM_TYPE));
        ASSERT_EQ(combo->GetCount(), 3);
        std::string label;
        combo->GetLBText(0, label);
        // rfind with position 0 tests for a prefix: the label starts with the element and may go
        // on with more.
        EXPECT_EQ(label.rfind("Sr", 0), 0u) << label;
        Select(COrientCellDlg::IDC_ATOM_TYPE, 0);
        Click(COrientCellDlg::IDC_SET_BISO);
    });
    // The prompt takes Biso in A², the structure holds it in nm². 1 nm² is 100 A², so 0.5 becomes
    // 0.005.
    AnswerFloat("0.5");
    // Capturing the locals by reference is fine here because DoModal, called further down in the
    // same scope, runs the step before they go.
    ui->Then([&] {
        EXPECT_EQ(State(dlg, COrientCellDlg::IDC_BISO).text, "0.5");
        int srTypes = 0;
        for (const CAtomType& t : dlg.m_OutStruct.m_AtomTypes)
            if (t.m_nZ == 38) {
                EXPECT_NEAR(t.m_fBiso, 0.005f, 1e-7f);
                ++srTypes;
            } else {
                EXPECT_NE(t.m_fBiso, 0.005f);
            }
        // Exactly one type of strontium: the edit has to change the existing type, not add a
        // second one beside it.
        EXPECT_EQ(srTypes, 1);
        // The input structure has to stay as read, even after the edit shows up in the output.
        EXPECT_EQ(dlg.m_InStruct.m_AtomTypes[0].m_fBiso, inputBiso);
        ui->ExpectMessageBox("Are you sure?", IDYES);
        Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The cell keeps its single strontium atom, as only Biso was edited; its new value has to be
    // found in the library's own atom data after the dialog has closed.
    const Cell cell = LibraryCell();
    int srAtoms = 0;
    for (size_t i = 0; i < cell.Z.size(); ++i)
        if (cell.Z[i] == 38) {
            EXPECT_NEAR(cell.T[3 * i + 1], 0.005f, 1e-7f);
            ++srAtoms;
        }
    EXPECT_EQ(srAtoms, 1);
}

// Two Sr types that differ only in occupancy: each is listed under its own name and "Set" changes that type alone.
TEST_F(OrientCellDlgTest, BisoSetOnTheHalfOccupiedTypeChangesThatTypeOnly)
{
    // Both strontium atoms get the same charge and the same U, so the occupancy, 1 against 0.5, is
    // the one thing that separates their types. Code that matched types without it would change
    // both.
    const std::string cif = WriteP1Cif("SrHalf", "4 4 4 90 90 90", "_atom_site_occupancy\n_atom_site_U_iso_or_equiv\n",
                                       "Sr1 Sr2+ 0 0 0 1 0.0065\n"
                                       "Sr2 Sr2+ 0.5 0.5 0.5 0.5 0.0065\n"
                                       "O1 O2- 0.5 0.5 0 1 0.0080\n");
    ASSERT_EQ(ms.Load(DOVRIN_LIBRARY_PATH, 1), 1);
    ASSERT_EQ(ms.LoadCell(cif, 2), 0);
    SetUpDialog();
    ASSERT_EQ(dlg.m_InStruct.m_AtomTypes.size(), 3u);
    const float inputBiso = dlg.m_InStruct.m_AtomTypes[0].m_fBiso;
    // Confirms the premise of the test: same Biso before the edit, so a difference afterwards can
    // come only from "Set".
    ASSERT_EQ(dlg.m_InStruct.m_AtomTypes[1].m_fBiso, inputBiso);
    ASSERT_EQ(dlg.m_InStruct.m_AtomTypes[1].m_fOccupancy, 0.5f);
    // Finds the output's strontium type by its occupancy. The start value -1 is no possible Biso,
    // so it serves as "not found yet": a second match fails the inner check, and no match returns
    // -1, which fails the caller's.
    const auto outputBiso = [this](float occupancy) {
        float biso = -1.0f;
        for (const CAtomType& t : dlg.m_OutStruct.m_AtomTypes)
            if (t.m_nZ == 38 && std::fabs(t.m_fOccupancy - occupancy) < 1e-6f) {
                EXPECT_EQ(biso, -1.0f) << "one output type per occupancy";
                biso = t.m_fBiso;
            }
        return biso;
    };
    ui->Then([this] {
        auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(COrientCellDlg::IDC_ATOM_TYPE));
        ASSERT_EQ(combo->GetCount(), 3);
        std::string full, half;
        combo->GetLBText(0, full);
        combo->GetLBText(1, half);
        EXPECT_NE(full, half);
        EXPECT_EQ(full.rfind("Sr", 0), 0u) << full;
        EXPECT_EQ(half.rfind("Sr", 0), 0u) << half;
        // The partly occupied type carries its occupancy at the end of its label, which is what
        // lets the user tell the two entries apart.
        EXPECT_EQ(half.substr(half.size() - 4), "_0.5") << half;
        Select(COrientCellDlg::IDC_ATOM_TYPE, 1);
        Click(COrientCellDlg::IDC_SET_BISO);
    });
    AnswerFloat("0.5");
    ui->Then([&] {
        EXPECT_NEAR(outputBiso(0.5f), 0.005f, 1e-7f);
        EXPECT_EQ(outputBiso(1.0f), inputBiso);
        // Shown again for the full type, then for the half one.
        Select(COrientCellDlg::IDC_ATOM_TYPE, 0);
        // The field shows A², hence 100 times the stored nm². Selecting the full type has to bring
        // back its untouched value, not the 0.5 typed for the other one.
        EXPECT_EQ(dlg.m_fBisoShown, 100.0f * inputBiso);
        Select(COrientCellDlg::IDC_ATOM_TYPE, 1);
        EXPECT_EQ(State(dlg, COrientCellDlg::IDC_BISO).text, "0.5");
        ui->ExpectMessageBox("Are you sure?", IDYES);
        Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    const Cell cell = LibraryCell();
    int srAtoms = 0;
    for (size_t i = 0; i < cell.Z.size(); ++i)
        if (cell.Z[i] == 38) {
            // The occupancy of each atom decides which Biso it must have: the half-occupied one
            // the new 0.005, the full one the value read from the file.
            EXPECT_EQ(cell.T[3 * i + 1], cell.T[3 * i + 2] == 0.5f ? 0.005f : inputBiso) << cell.T[3 * i + 2];
            ++srAtoms;
        }
    EXPECT_EQ(srAtoms, 2);
}

// One dialog goes through a chain of edits, each starting from the axes the one before left, so
// the order of the steps is part of the test.
TEST_F(OrientCellDlgTest, AxisSpinsDefaultsAndMultiply)
{
    LoadSrTiO3();
    SetUpDialog();
    SetVector(COrientCellDlg::IDC_SET_PROJ, 1, 0, 0);
    ui->Then([this] {
        // The down arrow steps u to 0, which would be the zero vector, so once more.
        EXPECT_TRUE(UserInput::Spin(Ctl(COrientCellDlg::IDC_SPIN_PROJ_U), false));
        ExpectVector(dlg.m_vProjAxis, -1, 0, 0, 0);
        EXPECT_EQ(State(dlg, COrientCellDlg::IDC_PROJ_U).text, "-1");
        // The way back skips 0 as well: from -1 the up arrow leads straight to 1.
        EXPECT_TRUE(UserInput::Spin(Ctl(COrientCellDlg::IDC_SPIN_PROJ_U), true));
        ExpectVector(dlg.m_vProjAxis, 1, 0, 0, 0);
        EXPECT_TRUE(UserInput::Spin(Ctl(COrientCellDlg::IDC_SPIN_UP_W), true));
        ExpectVector(dlg.m_vUpAxis, 0, 1, 1, 0);
    });
    // "Default" of the projection resets an up axis along [001].
    SetVector(COrientCellDlg::IDC_SET_UP, 0, 0, 1);
    // The default projection [0 0 1] would coincide with the up axis just typed, so the button has
    // to move the up axis too, back to [0 1 0].
    ui->Then([this] {
        SCOPED_TRACE("default projection");
        Click(COrientCellDlg::IDC_DEFAULT_PROJ);
        ExpectVector(dlg.m_vProjAxis, 0, 0, 1, 0);
        ExpectVector(dlg.m_vUpAxis, 0, 1, 0, 0);
    });
    // "Default" of the up axis avoids the projection axis [010] (the up axis first off it: no prompt takes
    // two parallel axes).
    SetVector(COrientCellDlg::IDC_SET_UP, 1, 0, 1);
    SetVector(COrientCellDlg::IDC_SET_PROJ, 0, 1, 0);
    ui->Then([this] {
        SCOPED_TRACE("default up");
        Click(COrientCellDlg::IDC_DEFAULT_UP);
        // The usual default [0 1 0] is the projection axis here, so [1 0 0] takes its place.
        ExpectVector(dlg.m_vUpAxis, 1, 0, 0, 0);
        // Brings the projection back to [0 0 1] before the cell is multiplied.
        Click(COrientCellDlg::IDC_DEFAULT_PROJ);
    });
    SetVector(COrientCellDlg::IDC_MULTIPLY, 2, 2, 1);
    ui->Then([this] {
        SCOPED_TRACE("multiply");
        // The prompt's answer is a factor per edge, not a size. With 2 x 2 x 1 cells the 5 atoms
        // become 20.
        ExpectVector(dlg.m_vCellSize, 2 * kEdge, 2 * kEdge, kEdge);
        EXPECT_EQ(dlg.m_OutStruct.m_Atoms.size(), 20u);
        Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// Covers the state after a refused orientation: the last good picture stays on view, but OK must
// not hand over a structure that does not belong to the values shown.
TEST_F(OrientCellDlgTest, AFailedPreviewKeepsThePictureAndCannotBeAccepted)
{
    LoadSrTiO3();
    SetUpDialog();
    int width = 0, height = 0;
    // Notes the picture's size while the preview is still good, to compare with it after the
    // failure.
    ui->Then([&] {
        ASSERT_EQ(dlg.m_bPreviewValid, 1);
        width = dlg.m_szImage[0], height = dlg.m_szImage[1];
        ASSERT_GT(width, 0);
    });
    // A cell of a micrometre each way holds more atoms than the library builds: it refuses the orientation.
    // (An up axis along the projection and a cell without width, which did the same, are refused by their
    // prompts now.)
    SetVector(COrientCellDlg::IDC_SET_SIZE, 1000, 1000, 1000);
    // 1000 nm hold about 2561 cell edges, so the requested block would have 2561³ x 5, some 8.4e10
    // atoms, more than a 32-bit int can count. The valid flag drops, while size and bitmap stay as
    // they were.
    ui->Then([&] {
        EXPECT_EQ(dlg.m_bPreviewValid, 0);
        EXPECT_EQ(dlg.m_szImage[0], width);
        EXPECT_EQ(dlg.m_szImage[1], height);
        EXPECT_EQ(dlg.m_Bitmap.m_bImage, 1);
        // A cell without width (no prompt takes one now) gives a picture without scale: none is drawn.
        const CV3D kept = dlg.m_vCellSize;
        dlg.m_vCellSize.x = 0.0f;
        // Called directly with the width forced to 0, because the prompts do not let such a cell
        // in. It returns 0 and writes the second of the two log lines checked at the end.
        EXPECT_EQ(dlg.SetBitmap(), 0);
        dlg.m_vCellSize = kept;
        ui->ExpectMessageBox("Are you sure?", IDYES);
        // Two boxes follow one click: the question comes first and the failure shows only after
        // the Yes. The dialog then stays open, so the test has to cancel it.
        ui->ExpectMessageBox("Failed to replace the structure", IDOK);
        Click(IDOK);
        EXPECT_FALSE(dlg.EndRequested());
        Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ExpectLibraryCell(kEdge, kEdge, kEdge, 5);
    const std::string text = LogText();
    EXPECT_NE(text.find("ERROR: (COrientCellDlg) failed to change the structure orientation."), std::string::npos);
    EXPECT_NE(text.find("ERROR: COrientCellDlg::SetBitmap: Failed to create bitmap from structure data."),
              std::string::npos);
}

// The prompt of either axis refuses a direction along the other axis, antiparallel ones too, naming the
// reason, and stays open; what the library takes is taken. The angle is the one in the cell: in the skewed
// cell (a = 0.05 nm, c = 50 nm, beta = 60 deg) [1 0 1000] is [0 0 1] within a sine of 9e-7, which the
// library refuses, although its components are 1e-3 apart; [1 0 10] is 9e-5 away from it.
TEST_F(OrientCellDlgTest, AxisPromptsRefuseADirectionAlongTheOtherAxis)
{
    // The file gives a = 0.5 A and c = 500 A. Across the c axis, [1 0 1000] reaches only 0.05 nm x
    // sin 60° = 0.0433 nm over a length of about 50000 nm, a sine of 8.7e-7. For [1 0 10] the
    // length is about 500 nm and the sine 8.7e-5.
    const std::string skewed = WriteP1Cif("Skewed", "0.5 5 500 90 60 90", "", "Si1 Si 0 0 0\n");
    const std::string srtio3 = KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", zno = KESTRAN_SOURCE_DIR "/data/ZnO.cif";
    // Both messages end with the other axis as the dialog holds it, not as typed: typing [0 0 -2]
    // is still refused with "[0 0 1]".
    const char* const up = "Projection Orientation (Y) [uvw]: Enter a direction: the up direction cannot be parallel to "
                           "the projection axis ";
    const char* const projection =
        "Projection Axis (Z) [uvw]: Enter a direction: the projection axis cannot be parallel to the up direction ";
    struct Case {
        std::string cell;
        CV3D upBefore;  // the up axis the dialog starts with, the projection being [0 0 1]
        int button;
        CV3D typed;
        std::string refusal;  // empty: taken
    };
    const Case cases[] = {
        {srtio3, {0, 1, 0}, COrientCellDlg::IDC_SET_UP, {0, 0, 1}, std::string(up) + "[0 0 1]."},
        {srtio3, {0, 1, 0}, COrientCellDlg::IDC_SET_UP, {0, 0, -2}, std::string(up) + "[0 0 1]."},
        {srtio3, {0, 1, 0}, COrientCellDlg::IDC_SET_PROJ, {0, 2, 0}, std::string(projection) + "[0 1 0]."},
        {srtio3, {0, 1, 0}, COrientCellDlg::IDC_SET_UP, {1, 0, 1}, ""},
        // Hexagonal: [1 1 0] and [1 -1 0] meet at a right angle.
        {zno, {1, 1, 0}, COrientCellDlg::IDC_SET_PROJ, {-2, -2, 0}, std::string(projection) + "[1 1 0]."},
        {zno, {1, 1, 0}, COrientCellDlg::IDC_SET_PROJ, {1, -1, 0}, ""},
        {skewed, {}, COrientCellDlg::IDC_SET_UP, {1, 0, 1000}, std::string(up) + "[0 0 1]."},
        {skewed, {}, COrientCellDlg::IDC_SET_UP, {1, 0, 10}, ""},
    };
    // The library is loaded once; each case then replaces only the cell in it.
    ASSERT_EQ(ms.Load(DOVRIN_LIBRARY_PATH, 1), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell + ": " + Format("[%g %g %g]", c.typed.x, c.typed.y, c.typed.z));
        ASSERT_EQ(ms.LoadCell(c.cell, 2), 0);
        // Checks the premise for the skewed cell: if the library took these axes, a refusal by the
        // prompt would be stricter than needed. The call goes past the dialog, so its failure
        // leaves no line in the log searched at the end.
        if (c.cell == skewed && !c.refusal.empty()) {
            // The library itself refuses these axes.
            const float p[3] = {0, 0, 1}, size[3] = {1, 1, 1};
            int err = 0;
            ms.m_lpOrientCell2(&p[0], &p[1], &p[2], &c.typed.x, &c.typed.y, &c.typed.z, &size[0], &size[1], &size[2],
                               &err);
            EXPECT_NE(err, 0);
        }
        // A new dialog for each case, so that its axes start from the cell just loaded and not
        // from what the last case left.
        COrientCellDlg d;
        SetUpDialog(d);
        const CV3D projectionBefore = d.m_vProjAxis, upBefore = d.m_vUpAxis;
        // The skewed cases leave upBefore unset, so the starting up axis is compared only for the
        // other two cells.
        if (c.cell != skewed)
            ExpectVector(upBefore, c.upBefore.x, c.upBefore.y, c.upBefore.z, 0);
        ui->Then([&] { EXPECT_TRUE(UserInput::Click(Item(d, c.button))); });
        ui->Then([&] {
            CWnd* prompt = CWnd::GetActiveWindow();
            ASSERT_NE(prompt, &d);
            const int ids[3] = {CSetV3DDlg::IDC_X, CSetV3DDlg::IDC_Y, CSetV3DDlg::IDC_Z};
            const float values[3] = {c.typed.x, c.typed.y, c.typed.z};
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(UserInput::Type(Item(*prompt, ids[i]), Format("%g", values[i])));
            // An accepted direction closes the prompt with OK, and nothing more is to be done in
            // this step.
            if (c.refusal.empty()) {
                EXPECT_TRUE(UserInput::Click(Item(*prompt, IDOK)));
                return;
            }
            ui->ExpectMessageBox(c.refusal, IDOK);
            EXPECT_TRUE(UserInput::Click(Item(*prompt, IDOK)));
            // Proves that a box really came up before the last one is read; back() on an empty
            // list would be undefined.
            ASSERT_FALSE(ui->MessageBoxes().empty());
            EXPECT_EQ(ui->MessageBoxes().back().text, c.refusal);
            ASSERT_EQ(CWnd::GetActiveWindow(), prompt) << "the prompt stays open";
            // The refused prompt is still open and has to be closed, so that the next step finds
            // the dialog active again.
            EXPECT_TRUE(UserInput::Click(Item(*prompt, IDCANCEL)));
        });
        ui->Then([&] {
            EXPECT_EQ(CWnd::GetActiveWindow(), &d);
            const bool taken = c.refusal.empty();
            // The button decides which of the two axes may have changed. That one has to equal the
            // typed vector if it was taken and its old value if not; the other must not move in
            // either case.
            const CV3D& changed = c.button == COrientCellDlg::IDC_SET_UP ? d.m_vUpAxis : d.m_vProjAxis;
            const CV3D& kept = c.button == COrientCellDlg::IDC_SET_UP ? d.m_vProjAxis : d.m_vUpAxis;
            const CV3D& before = c.button == COrientCellDlg::IDC_SET_UP ? upBefore : projectionBefore;
            const CV3D& expected = taken ? c.typed : before;
            ExpectVector(changed, expected.x, expected.y, expected.z, 0);
            const CV3D& other = c.button == COrientCellDlg::IDC_SET_UP ? projectionBefore : upBefore;
            ExpectVector(kept, other.x, other.y, other.z, 0);
            // What was taken the library built.
            EXPECT_EQ(d.m_bPreviewValid, 1);
            EXPECT_TRUE(UserInput::Click(Item(d, IDCANCEL)));
        });
        EXPECT_EQ(d.DoModal(), IDCANCEL);
    }
    // The log is shared by all the cases, so one look at the end covers every orientation the
    // dialogs asked the library for.
    ExpectNoRefusedOrientation();
}

// The spin arrows stop at the prompts' range of the components, and step over the direction of the other
// axis as over the zero vector.
TEST_F(OrientCellDlgTest, AxisSpinsStopAtTheRangeAndStepOverTheOtherAxis)
{
    LoadSrTiO3();
    SetUpDialog();
    struct Case {
        CV3D projection, up;  // set through the prompts, in this order
        int spin;
        bool upArrow;
        CV3D projectionAfter, upAfter;
    };
    const int PU = COrientCellDlg::IDC_SPIN_PROJ_U, PW = COrientCellDlg::IDC_SPIN_PROJ_W,
              UV = COrientCellDlg::IDC_SPIN_UP_V;
    // A step that would pass a limit ends on it: 999.5 goes to 1000, not 1000.5, and 1000 stays. A
    // step onto a forbidden direction is taken twice: up [0 1 1] with v going down would become [0
    // 0 1], the projection, so v ends at -1; the last case skips the zero vector in the same way.
    const Case cases[] = {
        {{1000, 0, 1}, {0, 1, 0}, PU, true, {1000, 0, 1}, {0, 1, 0}},
        {{-1000, 0, 1}, {0, 1, 0}, PU, false, {-1000, 0, 1}, {0, 1, 0}},
        {{0, 0, 1}, {0, 999.5f, 1}, UV, true, {0, 0, 1}, {0, 1000, 1}},
        {{0, 0, 1}, {0, 1000, 1}, UV, true, {0, 0, 1}, {0, 1000, 1}},
        {{0, 0, 1}, {0, -1000, 1}, UV, false, {0, 0, 1}, {0, -1000, 1}},
        {{0, 0, 1}, {0, 1, 1}, UV, false, {0, 0, 1}, {0, -1, 1}},
        {{0, 1, 1}, {0, 1, 0}, PW, false, {0, 1, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, 1, 0}, PU, false, {-1, 0, 0}, {0, 1, 0}},
    };
    // The steps queued here run only in DoModal, after this loop has ended. They may use c by
    // reference because it refers to an element of the table, which outlives DoModal; a copy made
    // for each pass would be gone by then.
    for (const Case& c : cases) {
        SetAxes(COrientCellDlg::IDC_SET_PROJ, c.projection, COrientCellDlg::IDC_SET_UP, c.up);
        ui->Then([&] {
            SCOPED_TRACE(Format("spin %d %s on [%g %g %g] / [%g %g %g]", c.spin, c.upArrow ? "up" : "down",
                                c.projection.x, c.projection.y, c.projection.z, c.up.x, c.up.y, c.up.z));
            // Checks that the prompts took the starting axis, since a spin from a wrong start
            // could still land on the expected value.
            ExpectVector(dlg.m_vUpAxis, c.up.x, c.up.y, c.up.z, 0);
            EXPECT_TRUE(UserInput::Spin(Ctl(c.spin), c.upArrow));
            ExpectVector(dlg.m_vProjAxis, c.projectionAfter.x, c.projectionAfter.y, c.projectionAfter.z, 0);
            ExpectVector(dlg.m_vUpAxis, c.upAfter.x, c.upAfter.y, c.upAfter.z, 0);
            // Relies on the numbering of the controls: the spins of u, v and w follow one another,
            // those of the projection come before those of the up axis, and the edits are numbered
            // alike. IDC_SPIN_UP_V gives component 1, hence the edit IDC_UP_U + 1 and the value
            // after.y.
            const bool onProjection = c.spin <= PW;
            const CV3D& after = onProjection ? c.projectionAfter : c.upAfter;
            const int component = c.spin - (onProjection ? PU : int(COrientCellDlg::IDC_SPIN_UP_U));
            const int edit =
                (onProjection ? int(COrientCellDlg::IDC_PROJ_U) : int(COrientCellDlg::IDC_UP_U)) + component;
            const float value = component == 0 ? after.x : component == 1 ? after.y : after.z;
            EXPECT_EQ(State(dlg, edit).text, Format("%g", value));
            // Nothing beyond a range is held, and the library took the axes.
            EXPECT_FALSE(dlg.FindRangeRefusal()) << dlg.FindRangeRefusal().message;
            EXPECT_EQ(dlg.m_bPreviewValid, 1);
        });
    }
    ui->Then([this] { Click(IDCANCEL); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ExpectNoRefusedOrientation();
}

// "Default" of either axis keeps it off the other one, also off an antiparallel one.
TEST_F(OrientCellDlgTest, DefaultAxesStayOffTheOtherAxis)
{
    LoadSrTiO3();
    SetUpDialog();
    struct Case {
        CV3D first;  // set through the prompt of the axis `firstIsUp` names, then the other one
        bool firstIsUp;
        CV3D second;
        int button;
        CV3D projectionAfter, upAfter;
    };
    // In the first case the default [0 1 0] is antiparallel to the projection [0 -1 0], so up
    // becomes [1 0 0]. In the second the default projection [0 0 1] is antiparallel to up [0 0
    // -2], so the up axis is moved to [0 1 0].
    const Case cases[] = {
        {{1, 0, 0}, true, {0, -1, 0}, COrientCellDlg::IDC_DEFAULT_UP, {0, -1, 0}, {1, 0, 0}},
        {{1, 0, 0}, false, {0, 0, -2}, COrientCellDlg::IDC_DEFAULT_PROJ, {0, 0, 1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        // The first axis goes in while the other is still at its default, so the table names the
        // order that no prompt refuses.
        const int first = c.firstIsUp ? COrientCellDlg::IDC_SET_UP : COrientCellDlg::IDC_SET_PROJ;
        const int second = c.firstIsUp ? COrientCellDlg::IDC_SET_PROJ : COrientCellDlg::IDC_SET_UP;
        SetAxes(first, c.first, second, c.second);
        ui->Then([&] {
            SCOPED_TRACE(c.button);
            Click(c.button);
            ExpectVector(dlg.m_vProjAxis, c.projectionAfter.x, c.projectionAfter.y, c.projectionAfter.z, 0);
            ExpectVector(dlg.m_vUpAxis, c.upAfter.x, c.upAfter.y, c.upAfter.z, 0);
            EXPECT_EQ(dlg.m_bPreviewValid, 1);
        });
    }
    ui->Then([this] { Click(IDCANCEL); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// The preview read anew after each of these steps still counts its sites (SrTiO3 along [001]: 5) and
// names the atoms under the cursor.
TEST_F(OrientCellDlgTest, EveryRebuildOfThePreviewKeepsItsSites)
{
    LoadSrTiO3();
    SetUpDialog();
    struct Case {
        const char* name;
        int button;
        const char* biso;  // the answer of the Biso prompt the button opens, or null
    };
    const Case cases[] = {
        {"Biso set", COrientCellDlg::IDC_SET_BISO, "0.5"},
        {"refresh", COrientCellDlg::IDC_REFRESH, nullptr},
        {"default shift", COrientCellDlg::IDC_DEFAULT_SHIFT, nullptr},
        {"randomize", COrientCellDlg::IDC_RANDOM_OCC, nullptr},
        {"Biso set again", COrientCellDlg::IDC_SET_BISO, "0.7"},
    };
    // Looks at three things that depend on the preview's data: the site count, the species count
    // and the atom under the bottom-left pixel, where strontium sits. A rebuild that lost its
    // sites would still show a picture but fail here.
    const auto expectSites = [this](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(State(dlg, COrientCellDlg::IDC_SITES).text, "5 sites");
        EXPECT_EQ(State(dlg, COrientCellDlg::IDC_SPECIES).text, "3 species");
        float x = -1, y = -1;
        std::string text;
        ASSERT_EQ(dlg.GetAtomInfoAt(0, dlg.m_szImage[1] - 1, x, y, text), 1);
        EXPECT_NE(text.find("Sr"), std::string::npos) << text;
    };
    // Run once before any rebuild, so that a failure later can be put down to the step named in
    // the trace.
    ui->Then([&] { expectSites("before"); });
    for (const Case& c : cases) {
        ui->Then([&] { Click(c.button); });
        // Queued only for the buttons that open a prompt. A surplus answer would find the dialog
        // itself as the active window and type into that.
        if (c.biso)
            AnswerFloat(c.biso);
        ui->Then([&] {
            expectSites(c.name);
            if (c.biso) {
                EXPECT_EQ(State(dlg, COrientCellDlg::IDC_BISO).text, c.biso);
            }
        });
    }
    ui->Then([this] { Click(IDCANCEL); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// The tool-tip switch the owner copies in reaches the options window the dialog opens.
TEST_F(OrientCellDlgTest, TheToolTipSwitchReachesTheOptionsWindow)
{
    LoadSrTiO3();
    // Both settings are tried: with only one, a switch that is ignored could pass by chance.
    for (const int on : {1, 0}) {
        COrientCellDlg d;
        SetUpDialog(d);
        // Set before DoModal, as the owner would, because the switch has to be known when the
        // windows are created.
        d.m_bToolTips = on;
        ui->Then([&] {
            EXPECT_TRUE(UserInput::Click(Item(d, COrientCellDlg::IDC_OPTIONS)));
            ASSERT_TRUE(d.m_OptionsDlg.IsWindowVisible());
            for (CWnd* window : {static_cast<CWnd*>(&d), static_cast<CWnd*>(&d.m_OptionsDlg)}) {
                const testsupport::TipCount tips = testsupport::TipsUnderTheMouse(window);
                // There must be tools at all, or the check for 0 shown tips in the switched-off
                // case would prove nothing.
                EXPECT_GT(tips.tools, 0);
                EXPECT_EQ(tips.shown, on ? tips.tools : 0) << window->GetWindowText();
            }
            EXPECT_TRUE(UserInput::Click(Item(d, IDCANCEL)));
        });
        EXPECT_EQ(d.DoModal(), IDCANCEL);
    }
}

// The read-only fields take their values through the prompts, which take only numbers in the fields'
// ranges: a refused text is named by the field's label and the prompt stays open (here it is then
// cancelled); nothing of it reaches the structure.
TEST_F(OrientCellDlgTest, PromptsOfTheReadOnlyFieldsTakeOnlyValuesInTheirRanges)
{
    LoadSrTiO3();
    SetUpDialog();
    struct Case {
        int button;
        int field;  // the prompt's edit
        const char* text;
        const char* message;
    };
    const char* const size = "Projected Cell Size [nm] (a): Enter a number above 0 and at most 1000.";
    // Has to come after SetUpDialog, which fills in the cell size. For a = 0.3905 nm the limit is
    // 1000 / 0.3905, printed as 2560.82.
    const std::string factor =
        Format("Multiply (a): Enter a number above 0 and at most %.6g.", 1000.0 / double(dlg.m_vCellSize.x));
    // "nan", "1e30" and "0x10" are texts that the C library's strtod would turn into numbers; the
    // prompt has to refuse them all the same, as it does letters and an empty field. The expected
    // message names the component typed into, such as (w') or (a).
    const Case cases[] = {
        {COrientCellDlg::IDC_SET_SIZE, CSetV3DDlg::IDC_X, "0", size},
        {COrientCellDlg::IDC_SET_SIZE, CSetV3DDlg::IDC_X, "1e30", size},
        {COrientCellDlg::IDC_SET_SIZE, CSetV3DDlg::IDC_X, "nan", size},
        {COrientCellDlg::IDC_SET_SHIFT, CSetV3DDlg::IDC_Z, "0x10",
         "Shift All Atoms [u'v'w'] (w'): Enter a number between -1000 and 1000."},
        {COrientCellDlg::IDC_SET_UP, CSetV3DDlg::IDC_Y, "abc",
         "Projection Orientation (Y) [uvw] (v): Enter a number between -1000 and 1000."},
        // The factor keeps a within its range: 1000 nm over a.
        {COrientCellDlg::IDC_MULTIPLY, CSetV3DDlg::IDC_X, "1e5", factor.c_str()},
        {COrientCellDlg::IDC_SET_BISO, CSetFloatDlg::IDC_VALUE, "-1",
         "Thermal Vibration Parameters (Biso) [A²]: Enter a number between 0 and 100."},
        {COrientCellDlg::IDC_SET_BISO, CSetFloatDlg::IDC_VALUE, "",
         "Thermal Vibration Parameters (Biso) [A²]: Enter a number between 0 and 100."},
    };
    CV3D sizeBefore, shiftBefore, upBefore;
    float bisoBefore = 0.0f;
    // Taken in the first step, when the dialog is up and its fields are filled, to be compared
    // after all the refusals.
    ui->Then([&] {
        sizeBefore = dlg.m_vCellSize, shiftBefore = dlg.m_vShift, upBefore = dlg.m_vUpAxis;
        bisoBefore = dlg.m_fBisoShown;
    });
    for (const Case& c : cases) {
        ui->Then([&] { Click(c.button); });
        ui->Then([&] {
            CWnd* prompt = CWnd::GetActiveWindow();
            ASSERT_NE(prompt, &dlg);
            // Only the field under test is changed; the box then has to name just this one.
            EXPECT_TRUE(UserInput::Type(Item(*prompt, c.field), c.text));
            ui->ExpectMessageBox(c.message, IDOK);
            EXPECT_TRUE(UserInput::Click(Item(*prompt, IDOK)));
            ASSERT_FALSE(ui->MessageBoxes().empty()) << c.text << ": refused";
            EXPECT_EQ(ui->MessageBoxes().back().text, c.message);
            ASSERT_EQ(CWnd::GetActiveWindow(), prompt) << c.text << ": the prompt stays open";
            EXPECT_TRUE(UserInput::Click(Item(*prompt, IDCANCEL)));
        });
    }
    // Zero is no projection axis.
    ui->Then([&] { Click(COrientCellDlg::IDC_SET_PROJ); });
    ui->Then([&] {
        CWnd* prompt = CWnd::GetActiveWindow();
        // Each 0 lies within the range of its own component, so only the check of the vector as a
        // whole can refuse this input.
        for (int id : {CSetV3DDlg::IDC_X, CSetV3DDlg::IDC_Y, CSetV3DDlg::IDC_Z})
            EXPECT_TRUE(UserInput::Type(Item(*prompt, id), "0"));
        ui->ExpectMessageBox("Projection Axis (Z) [uvw]: Enter a direction: not all components can be 0.", IDOK);
        EXPECT_TRUE(UserInput::Click(Item(*prompt, IDOK)));
        ASSERT_EQ(CWnd::GetActiveWindow(), prompt);
        EXPECT_TRUE(UserInput::Click(Item(*prompt, IDCANCEL)));
    });
    ui->Then([&] {
        EXPECT_EQ(dlg.m_vCellSize.x, sizeBefore.x);
        EXPECT_EQ(dlg.m_vShift.z, shiftBefore.z);
        EXPECT_EQ(dlg.m_vUpAxis.y, upBefore.y);
        EXPECT_NEAR(dlg.m_fBisoShown, bisoBefore, 1e-6f);
        // The projection is still [0 0 1]: the refused zero vector has not replaced it.
        EXPECT_EQ(dlg.m_vProjAxis.z, 1.0f);
        Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// A small orthorhombic cell with two atoms in the fake library, which keeps what it is handed.
class FakeOrientCellDlgTest : public OrientCellDlgTest {
protected:
    // Call it before SetUpDialog, which reads the cell from the record. The edge c is left to the
    // test because the slice list and the line buffer depend on it.
    void LoadFake(float c)
    {
        FakeRecord& r = TheFakeRecord();
        r.storeCell = 1;
        r.cell[0] = 0.4f, r.cell[1] = 0.5f, r.cell[2] = c;
        // The three lists have to agree in length: for each atom one Z, three values in storedT
        // and three in storedP.
        r.storedZ = {8, 14};
        r.storedT = {0, 0.005f, 1, 0, 0.004f, 1};
        r.storedP = {0, 0, 0, 0.5f, 0.5f, 0.5f};
        ASSERT_EQ(ms.Load(FAKE_DOVRIN_UPPER, 1), 1);
    }
};

// The preview succeeds and only the handing over fails. The dialog then has to put the input back
// into the library, since the user may still cancel.
TEST_F(FakeOrientCellDlgTest, ARefusedHandOverKeepsTheDialogOpenAndTheInputInTheLibrary)
{
    LoadFake(0.6f);
    SetUpDialog();
    FakeRecord& r = TheFakeRecord();
    SetVector(COrientCellDlg::IDC_MULTIPLY, 2, 1, 1);
    ui->Then([&] {
        ASSERT_EQ(dlg.m_bPreviewValid, 1);
        // Set only after the preview has been built. The doubled cell differs in its a from the
        // input's 0.4 nm, so the fake refuses the modified structure but takes the input when it
        // is put back.
        r.refuseCellA = dlg.m_vCellSize.x;
        ui->ExpectMessageBox("Are you sure?", IDYES);
        ui->ExpectMessageBox("Failed to replace the structure", IDOK);
        Click(IDOK);
        EXPECT_FALSE(dlg.EndRequested());
        EXPECT_FLOAT_EQ(r.cell[0], 0.4f);
        EXPECT_FLOAT_EQ(r.cell[2], 0.6f);
        EXPECT_EQ(r.storedZ, (std::vector<int>{8, 14}));
        Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(ui->MessageBoxes().back().caption, "Error");
    EXPECT_NE(LogText().find("ERROR: (COrientCellDlg) Failed to hand the modified structure"), std::string::npos);
}

// A negative count must not reach the sizing of buffers: the dialog reports the failed read and is
// left with no atoms.
TEST_F(FakeOrientCellDlgTest, ANegativeAtomCountIsAFailedRead)
{
    FakeRecord& r = TheFakeRecord();
    r.atomsPerSlice = -3;
    ASSERT_EQ(ms.Load(FAKE_DOVRIN_UPPER, 1), 1);
    // Set by hand because SetMultiSlice reads, fails and logs at once; the test needs neither the
    // other owner settings nor DoModal. For the same reason the message box is expected before
    // that call.
    dlg.m_pLog = &log;
    ui->ExpectMessageBox("Failed to get structure data.", IDOK);
    dlg.SetMultiSlice(&ms);
    EXPECT_EQ(ui->MessageBoxes().back().caption, "Error");
    EXPECT_TRUE(dlg.m_InStruct.m_Atoms.empty());
    EXPECT_NE(LogText().find("ERROR: (COrientCellDlg) Failed to get current structure and initialize."),
              std::string::npos);
}

TEST_F(FakeOrientCellDlgTest, AutomaticSlicesBeyondTheBufferAreCutAtIt)
{
    LoadFake(0.6f);
    // The fake claims far more slices than any buffer here can take, so the dialog has to limit
    // the count itself.
    TheFakeRecord().sliceAutoReported = 100000;
    SetUpDialog();
    ui->Then([this] {
        Select(COrientCellDlg::IDC_PROJ_PLANE, 1);
        Click(COrientCellDlg::IDC_SHOW_SLICES);
        Select(COrientCellDlg::IDC_SLICES, 0);
        const int capacity = TheFakeRecord().sliceAutoCapacity;
        // The capacity handed to the library must be the one the dialog allocated, or the library
        // could write beyond the buffer.
        EXPECT_EQ(unsigned(capacity), dlg.m_nLineCapacity);
        EXPECT_GE(capacity, 40);  // ceil(50 x 0.6) + 10
        // A full buffer of n slices has n - 1 inner boundaries, the first of them at 1/n of the
        // height.
        EXPECT_EQ(dlg.m_nLines, capacity - 1);
        EXPECT_NEAR(dlg.m_pfLines[0], 1.0f / float(capacity), 1e-6f);
        // A refused partition draws nothing.
        TheFakeRecord().sliceAutoReported = -1;
        Select(COrientCellDlg::IDC_SLICES, 1);
        // Selecting entry 1 and then 0 again makes the dialog ask for the automatic partition
        // anew, now with the refusal in force.
        Select(COrientCellDlg::IDC_SLICES, 0);
        EXPECT_EQ(dlg.m_nLines, 0);
        EXPECT_EQ(dlg.m_PreviewWnd.m_nLines, 0);
        Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(FakeOrientCellDlgTest, SliceListZoomLimitsAndTheRefreshTimer)
{
    LoadFake(1.23f);
    SetUpDialog();
    ui->Then([this] {
        // The library's cell is 0.4 x 0.5 nm, the dialog's starting orientation shows it as 0.5 x
        // 0.4.
        ExpectVector(dlg.m_vCellSize, 0.5f, 0.4f, 1.23f);
        auto* slices = static_cast<CComboBox*>(dlg.GetDlgItem(COrientCellDlg::IDC_SLICES));
        // Entry 0 is the automatic choice, followed by 1 to ceil(50 x 1.23) = 62 slices, together
        // 63 entries. The line buffer has room for at least 10 more, 72.
        ASSERT_EQ(slices->GetCount(), 63);
        std::string last;
        slices->GetLBText(62, last);
        EXPECT_EQ(last, "62");
        EXPECT_GE(dlg.m_nLineCapacity, 72u);

        // Zoom 1 fits the wider face (0.5 x 0.4 nm) to the area's width.
        EXPECT_EQ(dlg.m_szImage[0], dlg.m_rcArea[2]);
        EXPECT_LT(dlg.m_szImage[1], dlg.m_rcArea[3]);
        EXPECT_FALSE(dlg.m_bHScroll);
        EXPECT_TRUE(UserInput::Spin(Ctl(COrientCellDlg::IDC_SPIN_ZOOM), true));
        EXPECT_EQ(State(dlg, COrientCellDlg::IDC_ZOOM).text, "Zoom 2:1");
        ASSERT_TRUE(dlg.m_bHScroll);
        EXPECT_EQ(dlg.m_nScrollX, 0);
        const HWND bar = dlg.m_HScroll.m_hWnd;
        // One line and one page add up to 11 pixels, and the rectangle used for drawing has to
        // follow the scroll position.
        EXPECT_TRUE(UserInput::Scroll(bar, SB_LINEDOWN));
        EXPECT_TRUE(UserInput::Scroll(bar, SB_PAGEDOWN));
        EXPECT_EQ(dlg.m_nScrollX, 11);
        EXPECT_EQ(dlg.m_ScrollRec[0], 11);
        EXPECT_TRUE(UserInput::Scroll(bar, SB_BOTTOM));
        // The furthest position shows the right edge of the picture at the right edge of the area,
        // hence picture width minus area width.
        EXPECT_EQ(dlg.m_nScrollX, dlg.m_szImage[0] - dlg.m_rcArea[2]);
        EXPECT_TRUE(UserInput::Scroll(bar, SB_TOP));
        EXPECT_EQ(dlg.m_nScrollX, 0);
        // The zoom step is at 1; four more would make 5, but it stops at 3, and 2³ gives 8:1.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(UserInput::Spin(Ctl(COrientCellDlg::IDC_SPIN_ZOOM), true));
        EXPECT_EQ(dlg.m_pViewParams->m_nZoomStep, 3);
        EXPECT_EQ(State(dlg, COrientCellDlg::IDC_ZOOM).text, "Zoom 8:1");
        EXPECT_TRUE(dlg.m_bHScroll);
        EXPECT_TRUE(dlg.m_bVScroll);
        // The vertical bar starts at the bottom of the picture.
        EXPECT_EQ(dlg.m_nScrollY, dlg.m_szImage[1] - dlg.m_rcArea[3]);
        // Eight steps down from 3 would lead to -5; the lower limit is -3, shown as 1:8, where the
        // picture is far smaller than the area and needs no bar.
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(UserInput::Spin(Ctl(COrientCellDlg::IDC_SPIN_ZOOM), false));
        EXPECT_EQ(dlg.m_pViewParams->m_nZoomStep, -3);
        EXPECT_EQ(State(dlg, COrientCellDlg::IDC_ZOOM).text, "Zoom 1:8");
        EXPECT_FALSE(dlg.m_bHScroll);

        // The options window is modeless: the click returns, and this same step goes on to inspect
        // it and the timer it started.
        Click(COrientCellDlg::IDC_OPTIONS);
        EXPECT_TRUE(dlg.m_OptionsDlg.IsWindowVisible());
        EXPECT_EQ(dlg.m_nTimer, UINT_PTR(102));
        EXPECT_EQ(dlg.m_nTimerInterval, 100);
        EXPECT_EQ(dlg.m_bAutoStopTimer, 1);
        // The options window's list holds the elements of the preview, in ascending Z.
        ASSERT_EQ(dlg.m_OptionsDlg.m_AtomTypes.size(), 2u);
        EXPECT_EQ(dlg.m_OptionsDlg.m_AtomTypes[0].m_nZ, 8);
        // A colour change reaches the preview with the next tick.
        dlg.m_pViewParams->m_pSVParams->m_nBackColor = 0x123456;
        // Lets one timer period pass; its effect is looked at in the next step.
        ui->Advance(100);
    });
    ui->Then([this] {
        EXPECT_EQ(dlg.m_Bitmap.m_SVParams.m_nBackColor, 0x123456u);
        EXPECT_EQ(dlg.m_nTimer, UINT_PTR(102));
        EXPECT_TRUE(UserInput::Click(Item(dlg.m_OptionsDlg, IDOK)));
        EXPECT_FALSE(dlg.m_OptionsDlg.IsWindowVisible());
        // Closing the options window does not stop the timer by itself. The next tick does, after
        // one more chance to show a last edit, which is why the timer id is 0 only in the step
        // after the Advance.
        EXPECT_EQ(dlg.m_nTimer, UINT_PTR(102));
        ui->Advance(100);
    });
    ui->Then([this] {
        EXPECT_EQ(dlg.m_nTimer, UINT_PTR(0));
        Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// While the options window is open its timer ticks every 100 ms; a tick redraws the preview only after
// an edit there (a picture at 8:1 may take longer than the period).
TEST_F(FakeOrientCellDlgTest, IdleTicksOfTheOptionsTimerLeaveThePreviewAsItIs)
{
    LoadFake(1.23f);
    SetUpDialog();
    // A pixel marked in the picture shown: a redraw makes a new picture without it.
    const std::uint32_t mark = 0x00ABCDEFu;
    // Reads the first pixel of whatever picture is current, so it also works after the dialog has
    // replaced the image.
    auto marked = [this, mark] { return static_cast<const std::uint32_t*>(dlg.m_Bitmap.m_Image.GetBits())[0] == mark; };
    ui->Then([this, mark] {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(UserInput::Spin(Ctl(COrientCellDlg::IDC_SPIN_ZOOM), true));
        Click(COrientCellDlg::IDC_OPTIONS);
        ASSERT_EQ(dlg.m_nTimer, UINT_PTR(102));
        // Marked only after the zoom steps and the opening of the options window, as a redraw
        // caused by them would wipe the mark.
        static_cast<std::uint32_t*>(dlg.m_Bitmap.m_Image.GetBits())[0] = mark;
        ui->Advance(100);
    });
    // Each pass checks the effect of the tick before it and lets the next one go by.
    for (int t = 0; t < 5; ++t)
        ui->Then([this, marked] {
            EXPECT_TRUE(marked()) << "an idle tick redrew the preview";
            ui->Advance(100);
        });
    ui->Then([this] {
        // Written straight into the view parameters the dialog was given, as an edit in the
        // options window would do.
        dlg.m_pViewParams->m_pSVParams->m_nBackColor = 0x00654321u;
        ui->Advance(100);
    });
    ui->Then([this, marked, mark] {
        EXPECT_FALSE(marked()) << "the edit did not reach the preview";
        EXPECT_EQ(dlg.m_Bitmap.m_SVParams.m_nBackColor, 0x00654321u);
        // Shown once, the edit redraws no more.
        static_cast<std::uint32_t*>(dlg.m_Bitmap.m_Image.GetBits())[0] = mark;
        // One more tick without a new edit: had the dialog not noted the colour as shown, it would
        // redraw on every tick from now on.
        ui->Advance(100);
    });
    ui->Then([this, marked] {
        EXPECT_TRUE(marked()) << "a tick after the edit redrew the preview again";
        Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(OrientCellDlgTest, SavesTheStructureAndThePicture)
{
    LoadSrTiO3();
    SetUpDialog();
    const std::string cel = scratch.file("SrTiO3_110.cel");
    const std::string cell = scratch.file("cell");
    // Two neighbours of the file to be written, differing in case and by a suffix. Saving cell.jpg
    // must touch neither; this needs a file system that tells upper from lower case.
    testsupport::WriteBytes(cell + ".JPG", "upper");
    testsupport::WriteBytes(cell + ".jpg.bak", "backup");
    // Goes to the build folder, not the scratch folder, so that the picture can be looked at after
    // the run. One left from an earlier run is removed first, as it would bring up the question
    // whether to replace it.
    const std::string png = std::string(KESTRAN_BINARY_DIR) + "/orient_cell_preview_110.png";
    std::filesystem::remove(png);
    OrientAlong110();
    ui->Then([&] {
        // The second argument is the chosen entry of the file type list: 1 is CEL, 3 JPEG and 6
        // PNG. The JPEG name is given without an extension, and the dialog appends .jpg.
        ui->ExpectFileDialog({cel}, 1);
        Click(COrientCellDlg::IDC_SAVE);
        ui->ExpectFileDialog({cell}, 3);
        Click(COrientCellDlg::IDC_SAVE);
        EXPECT_EQ(dlg.m_nSaveType, 3);
        ui->ExpectFileDialog({png}, 6);
        Click(COrientCellDlg::IDC_SAVE);
        ui->ExpectFileDialogCancel();
        Click(COrientCellDlg::IDC_SAVE);
        // A cancelled file dialog leaves the remembered type alone.
        EXPECT_EQ(dlg.m_nSaveType, 6);
        Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The cancelled dialog counts too, so there are four for three saved files.
    ASSERT_EQ(ui->FileDialogs().size(), 4u);
    EXPECT_EQ(ui->FileDialogs()[0].filters.size(), 6u);

    const std::string text = LogText();
    EXPECT_NE(text.find("The current structure preview was saved in CEL format to file [" + cel + "]."), std::string::npos);
    EXPECT_NE(text.find("The current image was saved as JPEG to file [" + cell + ".jpg]."), std::string::npos);
    EXPECT_NE(text.find("The current image was saved as PNG to file [" + png + "]."), std::string::npos);
    EXPECT_EQ(testsupport::ReadBytes(cell + ".JPG"), "upper");
    EXPECT_EQ(testsupport::ReadBytes(cell + ".jpg.bak"), "backup");
    // FF D8 is the marker each JPEG file starts with, so this is a real JPEG and not just a file
    // of that name.
    EXPECT_EQ(testsupport::ReadBytes(cell + ".jpg").substr(0, 2), "\xFF\xD8");
    // The whole picture at its pixel size: the PNG header's width and height (big-endian, bytes 16 to 23).
    const std::string bytes = testsupport::ReadBytes(png);
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // The bytes go through uint8_t first: char may be signed, and a byte of 0x80 or more would
    // otherwise fill the higher bits with ones.
    auto be32 = [&](size_t at) {
        return int(uint8_t(bytes[at])) << 24 | int(uint8_t(bytes[at + 1])) << 16 | int(uint8_t(bytes[at + 2])) << 8 |
               int(uint8_t(bytes[at + 3]));
    };
    EXPECT_EQ(be32(16), dlg.m_Bitmap.m_nImageW);
    EXPECT_EQ(be32(20), dlg.m_Bitmap.m_nImageH);
    std::printf("preview picture: %s\n", png.c_str());

    // The library holds the input again; the file holds the preview.
    ExpectLibraryCell(kEdge, kEdge, kEdge, 5);
    // Reads the saved CEL back through the library, which shows that the file holds the oriented
    // preview although the library itself was back at the input.
    ASSERT_EQ(ms.LoadCell(cel, 1), 0);
    ExpectLibraryCell(kDiagonal, kEdge, kDiagonal, 10);
}

TEST_F(OrientCellDlgTest, AFailedStructureOrPictureSaveKeepsThePreviousFile)
{
    CFileErrorBox fileErrors([this](const std::string& line) { log.Write(line); });
    LoadSrTiO3();
    SetUpDialog();
    const struct {
        const char* file;
        int type;  // the save dialog's file type
        std::uintmax_t minBytes;
    } saves[] = {{"structure.cel", 1, 100}, {"structure.cif", 2, 200}, {"preview.jpg", 3, 100}, {"preview.png", 6, 60}};
    OrientAlong110();
    ui->Then([&] {
        for (const auto& save : saves) {
            const std::string target = scratch.file(save.file);
            for (testsupport::SaveFault fault : testsupport::AllSaveFaults()) {
                SCOPED_TRACE(std::string(save.file) + ", " + testsupport::SaveFaultName(fault));
                // The result is kept in a variable for the rest of the pass, so that it lives
                // through the save and the check of the file.
                const auto faulty = testsupport::ArrangeSaveFault(target, fault);
                ui->ExpectFileDialog({target}, save.type);
                // Each faulty save shows two boxes: the question about the existing file, answered
                // Yes, and then the error, which has to name the file in brackets.
                ui->ExpectMessageBox("This file exists already:\n" + target, IDYES);
                ui->ExpectMessageBox("[" + target + "]", IDOK);
                Click(COrientCellDlg::IDC_SAVE);
                testsupport::ExpectPreviousKept(target);
            }
            // The same save once more without a fault: the failures before it must not have left
            // anything that blocks the file.
            ui->ExpectFileDialog({target}, save.type);
            ui->ExpectMessageBox("This file exists already:\n" + target, IDYES);
            Click(COrientCellDlg::IDC_SAVE);
            testsupport::ExpectReplaced(target, save.minBytes);
        }
        Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The library holds the input again after every save, failed or not.
    ExpectLibraryCell(kEdge, kEdge, kEdge, 5);
    // Reads back the CIF that replaced the earlier file after all the faults; it has to be the
    // complete oriented cell.
    ASSERT_EQ(ms.LoadCell(scratch.file("structure.cif"), 2), 0);
    ExpectLibraryCell(kDiagonal, kEdge, kDiagonal, 10);
}

// A file of the chosen name is replaced only after a Yes: No leaves it byte-identical and logs no save.
TEST_F(OrientCellDlgTest, ASaveOverAnExistingFileAsksFirst)
{
    LoadSrTiO3();
    SetUpDialog();
    const std::string earlier = "the user's earlier file\r\n";
    const struct {
        const char* chosen;
        int type;
        const char* written;
    } saves[] = {{"structure.cel", 1, "structure.cel"}, {"structure.cif", 2, "structure.cif"}, {"preview", 6, "preview.png"}};
    OrientAlong110();
    ui->Then([&] {
        for (const auto& save : saves) {
            SCOPED_TRACE(save.written);
            const std::string target = scratch.file(save.written);
            testsupport::WriteBytes(target, earlier);
            ui->ExpectFileDialog({scratch.file(save.chosen)}, save.type);
            ui->ExpectMessageBox("This file exists already:\n" + target + "\n\nDo you want to replace it?", IDNO);
            Click(COrientCellDlg::IDC_SAVE);
            ASSERT_FALSE(ui->MessageBoxes().empty());
            // Yes and No with a question mark icon, so the box can be told from a plain error
            // message.
            EXPECT_EQ(ui->MessageBoxes().back().type, UINT(MB_YESNO | MB_ICONQUESTION));
            EXPECT_EQ(testsupport::ReadBytes(target), earlier);
            EXPECT_EQ(LogText().find("to file [" + target + "]"), std::string::npos);
            // The chosen type is remembered even though the answer was No and nothing was written.
            EXPECT_EQ(dlg.m_nSaveType, save.type);

            ui->ExpectFileDialog({scratch.file(save.chosen)}, save.type);
            ui->ExpectMessageBox("This file exists already:\n" + target, IDYES);
            Click(COrientCellDlg::IDC_SAVE);
            // After the Yes the old content is gone and the log has its line, the counterpart of
            // the two checks above.
            EXPECT_NE(testsupport::ReadBytes(target), earlier);
            EXPECT_NE(LogText().find("to file [" + target + "]"), std::string::npos);
        }
        Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(ms.LoadCell(scratch.file("structure.cif"), 2), 0);
    ExpectLibraryCell(kDiagonal, kEdge, kDiagonal, 10);
}

// The name tells the format: a structure named .cif is written as CIF under the CEL entry, and the
// other way round, so that it reads back as what its name says.
TEST_F(OrientCellDlgTest, AStructureIsSavedInTheFormatItsNameSays)
{
    LoadSrTiO3();
    SetUpDialog();
    const struct {
        const char* file;
        int type;          // the save dialog's entry
        int written;       // 1 CEL, 2 CIF
        const char* name;  // in the log line
    } saves[] = {{"a.cif", 1, 2, "CIF"}, {"b.CEL", 2, 1, "CEL"}, {"c.txt", 2, 2, "CIF"}, {"d", 1, 1, "CEL"}};
    OrientAlong110();
    ui->Then([&] {
        for (const auto& save : saves) {
            ui->ExpectFileDialog({scratch.file(save.file)}, save.type);
            Click(COrientCellDlg::IDC_SAVE);
        }
        Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    for (const auto& save : saves) {
        SCOPED_TRACE(save.file);
        const std::string path = scratch.file(save.file);
        EXPECT_NE(LogText().find(std::string("saved in ") + save.name + " format to file [" + path + "]."),
                  std::string::npos);
        // Read back as the format written: the output cell along [110].
        ASSERT_EQ(ms.LoadCell(path, save.written), 0);
        // Loading with the format that was written and finding the oriented cell shows that the
        // content, not just the log line, is of that format.
        ExpectLibraryCell(kDiagonal, kEdge, kDiagonal, 10);
        // Puts the input back between the files, so that the next check cannot pass on the
        // structure of the file before.
        ASSERT_EQ(ms.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
    }
}

TEST_F(OrientCellDlgTest, PointReadoutNamesTheAtomsOrVacuum)
{
    LoadSrTiO3();
    SetUpDialog();
    ui->Then([this] {
        // Sr sits at the cell corner: the picture's bottom-left pixel; the middle of an edge is empty.
        float x = -1, y = -1;
        std::string text;
        const int h = dlg.m_szImage[1];
        // Pixel rows count from the top, coordinates in nm from the bottom, so row h - 1 is y = 0.
        ASSERT_EQ(dlg.GetAtomInfoAt(0, h - 1, x, y, text), 1);
        EXPECT_EQ(x, 0.0f);
        EXPECT_EQ(y, 0.0f);
        EXPECT_NE(text.find("Sr"), std::string::npos) << text;
        // A quarter of the edge to the right and up lies between the atoms, which project onto the
        // corner, the centre and the middles of the edges.
        ASSERT_EQ(dlg.GetAtomInfoAt(dlg.m_szImage[0] / 4, h - 1 - h / 4, x, y, text), 1);
        EXPECT_EQ(text, "vacuum");
        // Two pixels of tolerance allow for the integer division by 4 and the rounding to a pixel.
        EXPECT_NEAR(x, kEdge / 4, 2 * dlg.m_fNmPerPixelX);
        // The column after the last one is outside the picture and gives 0, not a read-out of its
        // neighbour.
        EXPECT_EQ(dlg.GetAtomInfoAt(dlg.m_szImage[0], 0, x, y, text), 0);
        // The mouse over the preview: its tip carries the read-out.
        EXPECT_TRUE(UserInput::Mouse(dlg.m_PreviewWnd.m_hWnd, WM_MOUSEMOVE, CPoint(0, h - 1)));
        const std::string tip = dlg.m_pPreviewTip->GetToolText(&dlg.m_PreviewWnd);
        // The tip joins the coordinates and the atom text of the same pixel that was asked for
        // directly above.
        EXPECT_EQ(tip.rfind("x = 0, y = 0, Sr", 0), 0u) << tip;
        EXPECT_EQ(ui->Cursor(), IDC_CROSS);
        Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
