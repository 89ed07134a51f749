// The sample parameter dialog on the headless backend with the real slice library: the fixture its two
// test files share (creation and the dialog's rules; the slice stack editor and slice series).
#pragma once

#include "../support/TestFiles.h"
#include "../ui/UiFixture.h"

#include "params/LogFile.h"
#include "params/MainParams.h"
#include "params/dialogs/ValuePrompts.h"
#include "sample/SliceDataObserver.h"
#include "sample/SliceLibrary.h"
#include "sample/dialogs/MultisliceOptionsDlg.h"

#include <string>
#include <thread>
#include <vector>

namespace sampledialog {

using CreationPage = CMSSetupCreateSlcDlg;
using DataPage = CMSSetupSetupSlcDlg;

// Notes the thread of every file dialog.
class ThreadNotingBackend : public HeadlessBackend {
public:
    // Records the calling thread before the headless dialog answers, so a test can compare the ids
    // with its own thread afterwards.
    bool FileDialog(FileDialogRequest& request) override
    {
        threads.push_back(std::this_thread::get_id());
        return HeadlessBackend::FileDialog(request);
    }
    std::vector<std::thread::id> threads;
};

// Puts both notices into one string in call order: one complete change reads "<>", two in a row
// "<><>", and a missing end shows as a lone "<".
class RecordingObserver : public ISliceDataObserver {
public:
    void SlicesChanging() override { calls += "<"; }
    void SlicesChanged() override { calls += ">"; }
    std::string calls;
};

// Each test gets a fresh log, parameter set, library, observer and dialog, wired together in
// SetUp. No window exists until a test calls Open, so it can change the parameters first.
class SampleDialogTest : public UiTest {
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<ThreadNotingBackend>();
        // Both raw pointers are taken before the move below hands the backend to the session. They
        // stay valid only as long as the session owns it.
        files = backend.get();
        ui = backend.get();
        ui->SetStallTimeout(kStallMs);
        session = std::make_unique<UiSession>(std::move(backend));
        std::string error;
        for (const char* name : {"/resources/params.dlg", "/resources/sample.dlg"})
            ASSERT_TRUE(session->LoadDialogTemplateFile(std::string(KESTRAN_SOURCE_DIR) + name, &error)) << error;
        // The log goes to the scratch folder under the same name that LogText reads back.
        log.SetPath(scratch.file("Log.txt"));
        params.SetLog(&log);
        params.m_STEM.m_fHighTension = 300.0f;
        params.m_STEM.m_Detectors.assign(1, CDetectorParams());
        params.m_STEM.m_Detectors[0].m_fTheta1 = 10.0f;
        params.m_STEM.m_Detectors[0].m_fTheta2 = 50.0f;
        ASSERT_EQ(lib.Load(DOVRIN_LIBRARY_PATH, 1), 1);
        // The dialog gets plain pointers to members of the fixture, so these must outlive it.
        dlg.m_pLog = &log;
        dlg.m_pMultiSlice = &lib;
        dlg.m_pParams = &params;
        dlg.m_pSliceObserver = &observer;
    }
    void TearDown() override
    {
        // Takes down a window the test left open before the base class cleans up. A dialog never
        // opened, or already closed, has no handle here.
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
        // The wanted tab travels through the parameters, so it must be set before Create.
        params.m_nSampleSetupTab = tab;
        ASSERT_TRUE(dlg.Create(CMultisliceOptionsDlg::IDD));
        dlg.ShowWindow(SW_SHOW);
    }
    // A failed assertion in this helper ends only the helper; the calling test goes on. The same
    // holds for Type and Open.
    static void Click(const CWnd& page, int id) { ASSERT_TRUE(UserInput::Click(Item(page, id))) << id; }
    static void Type(const CWnd& page, int id, const std::string& text)
    {
        ASSERT_TRUE(UserInput::Type(Item(page, id), text)) << id;
    }
    // The id must name a control of this page, since the result of the lookup is used directly.
    static std::string Text(const CWnd& page, int id) { return page.GetDlgItem(id)->GetWindowText(); }
    std::string LogText() { return testsupport::ReadBytes(scratch.file("Log.txt")); }
    // The text of the last message box shown, empty before any.
    std::string LastBox() const { return ui->MessageBoxes().empty() ? std::string() : ui->MessageBoxes().back().text; }
    // Searches the whole log for a piece of text, so part of a line is enough and messages from
    // earlier steps of the test count too.
    bool Logged(const std::string& line) { return LogText().find(line) != std::string::npos; }
    // Writes a cell with one Sr and one O atom and returns its path. gamma is put in as text, so a
    // test can also pass something that is no number; "120" gives the line "0 0.4 0.4 0.4 90 90
    // 120".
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
        // 32 samples of 0.0125 span 0.4, the a and b of the cell that WriteCell writes.
        MS().m_fSamplingX = MS().m_fSamplingY = 0.0125f;
        for (size_t k = 0; k < thickness.size(); ++k) {
            CSliceParams slice(&log);
            slice.SetTitle("slice " + std::to_string(k));
            slice.m_fThickness = thickness[k];
            slice.m_fHighTension = 300.0f;
            slice.m_fSamplingX = slice.m_fSamplingY = 0.0125f;
            // Must come before GetVariation, which hands out the memory made here.
            EXPECT_TRUE(slice.Allocate(nx, ny, 1));
            // A grating sample is a pair of floats, so 32 x 32 samples are 2048 floats. Element 5
            // of slice 1 becomes 1.005; at the same index two slices always differ by the
            // difference of their numbers.
            auto* g = reinterpret_cast<float*>(slice.GetVariation(0));
            for (int i = 0; i < 2 * nx * ny; ++i)
                g[i] = float(k) + 0.001f * float(i);
            MS().m_Slices.push_back(slice);
        }
    }
    // Brings the page in line with slices changed behind its back. The remembered selection is
    // cleared because its rows may no longer exist, and UpdateData(FALSE) then copies the members
    // to the controls.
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
        // Sized by the selection count so that GetSelItems has room for every row; with nothing
        // selected the call is left out.
        std::vector<int> rows(size_t(list.GetSelCount()));
        if (!rows.empty())
            list.GetSelItems(int(rows.size()), rows.data());
        return rows;
    }
    // Answers the thickness prompt with a text.
    void AnswerThickness(const std::string& text)
    {
        // Call this before the action that opens the prompt: the step is queued and runs later,
        // when the prompt is the active window. The text is captured by value because the step
        // outlives this call.
        ui->Then([text] {
            CWnd* prompt = CWnd::GetActiveWindow();
            ASSERT_NE(prompt, nullptr);
            EXPECT_TRUE(UserInput::Type(Item(*prompt, 1246), text));
            EXPECT_TRUE(UserInput::Click(Item(*prompt, IDOK)));
        });
    }

    // The same backend as ui, under its own type to reach the noted threads. The session owns it.
    ThreadNotingBackend* files = nullptr;
    testsupport::ScratchDir scratch;
    CLogFile log;
    CMainParams params;
    CMultiSlice lib;
    RecordingObserver observer;
    // Declared last and so destroyed first, while the log, parameters, library and observer it
    // points to still exist.
    CMultisliceOptionsDlg dlg;
};

}  // namespace sampledialog
