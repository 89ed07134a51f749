// The whole program on the headless backend, through the real slice library and engine: a new user's first
// calculation, the walk of the README's "A first calculation" (keep the two in step; tests/app_wx takes
// the same walk on the desktop). The program's application object starts the main window; the microscope,
// the sample from data/SrTiO3.cif, the scan frame and the run are set up with the buttons, menus and fields
// a user uses; the HAADF image is saved as MRC and PNG and read back with readers of the test's own; Exit
// writes Setup.prm and a second start of the program reads the set-up back.
#include "AppFixture.h"
#include "EndToEnd.h"

#include "app/dialogs/KorvelApp.h"

#include <png.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace endtoend;

namespace {

// A PNG as 8-bit RGB rows, top row first.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<unsigned char>& rgb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = int(image.width), height = int(image.height);
    return true;
}

class EndToEnd : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        AddTemplates(Script::kTemplate);
        // The walk's timer, wait dialogs, the splash box and the viewer refresh run on the test clock.
        ui->SetAutoAdvance(true);
        ui->SetStallTimeout(60000);
        out = scratch.path() / "results";
        fs::create_directories(out);
        hooks.fileDialog = [this](const std::string& file) { ui->ExpectFileDialog({file}, 2); };
        hooks.folderDialog = [this](const std::string& folder) { ui->ExpectFolderDialog(folder); };
        hooks.messageBox = [this](const std::string& textPart, int answer) { ui->ExpectMessageBox(textPart, answer); };
    }

    void RunProgram(Script& script) { endtoend::RunProgram(script, Startup()); }

    fs::path out;
    Hooks hooks;
};

TEST_F(EndToEnd, AFirstSrTiO3HAADFImageFromSetUpToSavedFilesAndBackAfterARestart)
{
    Seen seen;
    {
        Script walk;
        FirstCalculation(walk, hooks, seen, out.string());
        RunProgram(walk);
    }
    ASSERT_FALSE(HasFatalFailure());
    CheckFirstCalculation(seen, out.string());

    // The PNG shows the same image with data row 0 at the bottom: Sr brightest, the empty channel darkest.
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(ReadPng((out / "SrTiO3_HAADF.png").string(), w, h, rgb));
    ASSERT_EQ(w, kPixels);
    ASSERT_EQ(h, kPixels);
    auto grey = [&](int x, int y) {
        const unsigned char* p = &rgb[(std::size_t(h - 1 - y) * w + x) * 3];
        return int(p[0]) + p[1] + p[2];
    };
    const Columns c = ColumnPixels(kPixels);
    EXPECT_GT(grey(c.srX, c.srY), grey(c.tioX, c.tioY));
    EXPECT_GT(grey(c.tioX, c.tioY), grey(c.oX, c.oY));
    EXPECT_GT(grey(c.oX, c.oY), grey(c.emptyX, c.emptyY));

    // Exit wrote Setup.prm; a second start of the program reads the set-up back.
    ASSERT_TRUE(fs::exists(SetupPath()));
    Script restart;
    restart.In<CKorvelDlg>("restart: the set-up is back", [](CKorvelDlg& main) {
        CheckRestoredSetup(main);
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_FILE_EXIT));
    });
    RunProgram(restart);
}

}  // namespace

namespace {

// "Calculation Setup ...", tab "Precession Diffraction": the ring from min to max mrad, precession step 8; the
// tab's "Number of tilts in range:"; OK.
void PrecessionRing(Script& s, const char* min, const char* max, std::string& tiltCount)
{
    using namespace readme;
    s.In<CKorvelDlg>(std::string("main window: Calculation Setup ... (precession ") + min + " to " + max + " mrad)",
                     [](CKorvelDlg& main) { Click(main, CKorvelDlg::IDC_BUTTON_CALCSETUP); });
    s.In<CCalculationParameterDlg>("calculation setup: precession ring, step 8", [&tiltCount, min, max](CCalculationParameterDlg& dlg) {
        Select(dlg, CCalculationParameterDlg::IDC_TAB, 1);
        Type(dlg.m_PDifPage, CCalcParamPDifDlg::IDC_PRECESSION_MIN, min);
        Type(dlg.m_PDifPage, CCalcParamPDifDlg::IDC_PRECESSION_MAX, max);
        Select(dlg.m_PDifPage, CCalcParamPDifDlg::IDC_PRECESSION_STEP, kPrecessionStep);
        tiltCount = Text(dlg.m_PDifPage, CCalcParamPDifDlg::IDC_TILT_COUNT);
        Click(dlg, IDOK);
    });
}

void PrecessionExample(Script& s, ReadmeSeen& seen)
{
    using namespace readme;
    PrecessionRing(s, kPrecessionMin, kPrecessionMax, seen.tiltCount);
    // Calculation type "Precession diffraction", "Start Calculation ...".
    s.In<CKorvelDlg>("main window: precession diffraction", [&seen](CKorvelDlg& main) {
        Select(main, CKorvelDlg::IDC_CALC_TYPE, CalcPrecession);
        Click(main, CKorvelDlg::IDC_BUTTON_CALCULATE);
        seen.precession = LastPlane(main.m_pPDifData, main.m_nPDifNX, main.m_nPDifNY, main.m_nPDifPlanes,
                                    main.m_StatusHistory.empty() ? "" : main.m_StatusHistory.back());
    });
    // A ring that holds no tilt, 1 to 2 mrad: the tab takes it and counts 0; "Start Calculation ..." is refused
    // with the reason before any question about the previous result, and keeps the pattern.
    PrecessionRing(s, kEmptyRingMin, kEmptyRingMax, seen.emptyRingTiltCount);
    s.In<CKorvelDlg>("main window: precession over a ring without tilts", [&seen](CKorvelDlg& main) {
        const Pattern before = LastPlane(main.m_pPDifData, main.m_nPDifNX, main.m_nPDifNY, main.m_nPDifPlanes, "");
        Click(main, CKorvelDlg::IDC_BUTTON_CALCULATE);
        seen.emptyRingStatus = main.m_StatusHistory;  // the box's last lines
        const Pattern after = LastPlane(main.m_pPDifData, main.m_nPDifNX, main.m_nPDifNY, main.m_nPDifPlanes, "");
        seen.emptyRingKeptThePattern = !before.data.empty() && after.nx == before.nx && after.ny == before.ny &&
                                       after.data == before.data;
    });
}

// The shade of the results view's picture at the centre of CBED disc (i, j): the grey of the default palette.
double DiscShade(const CProbeViewDlg& view, int i, int j)
{
    using namespace readme;
    const CDataBitmap& b = view.m_DataBitmap;
    if (!b.m_bImage || b.m_nDisplayNX == 0 || b.m_nDisplayNY == 0)
        return -1.0;
    const double step = kRepeats;  // pixels between discs: lambda / a over lambda / (repetition x a)
    const double x = kGrid / 2 + i * step + 0.5, y = kGrid / 2 + j * step + 0.5;
    const int column = int(x * b.m_nDisplayNX / kGrid), row = int(b.m_nDisplayNY) - 1 - int(y * b.m_nDisplayNY / kGrid);
    const auto* pixel = static_cast<const std::uint32_t*>(const_cast<CImage&>(b.m_Image).GetPixelAddress(column, row));
    if (!pixel)
        return -1.0;
    return (((*pixel >> 16) & 0xFF) + ((*pixel >> 8) & 0xFF) + (*pixel & 0xFF)) / 765.0;
}

// The outer discs of the CBED in the results view: in the default range (minimum to maximum) and after "Options",
// "Data range modus:" "Manual data range", "Manual range:" 0 to 0.0001 (a sixtieth of the central disc's peak), "Close".
void CbedOuterDiscs(Script& s, ReadmeSeen& seen)
{
    const auto shades = [](const CKorvelDlg& main, double* shade) {
        const int discs[3][2] = {{0, 0}, {1, 1}, {2, 0}};
        for (int k = 0; k < 3; ++k)
            shade[k] = DiscShade(main.m_ResultView, discs[k][0], discs[k][1]);
    };
    s.In<CKorvelDlg>("results view: Options, a manual range", [&seen, shades](CKorvelDlg& main) {
        shades(main, seen.discShade[0]);
        CProbeViewDlg& view = main.m_ResultView;
        Click(view, CProbeViewDlg::IDC_OPTIONS);
        CProbeViewOptionsDlg& options = view.m_OptionsDlg;
        Select(options, CProbeViewOptionsDlg::IDC_RANGE_MODE, 0);
        Type(options, CProbeViewOptionsDlg::IDC_RANGE_MIN, "0");
        Type(options, CProbeViewOptionsDlg::IDC_RANGE_MAX, "0.0001");
        Click(options, IDOK);
    });
    // The view redraws on its timer, which runs while the options show and once more after they close.
    s.When("results view: the outer discs in the manual range", [] {
        const CKorvelDlg* main = Top<CKorvelDlg>();
        return main && main->m_ResultView.m_DataBitmap.m_nRangeMode == 0;
    }, [&seen, shades] { shades(*Top<CKorvelDlg>(), seen.discShade[1]); });
}

void ReadmeExamples(Script& s, ReadmeSeen& seen, const Hooks& hooks, const std::string& dataFolder)
{
    CbedExample(s, seen, hooks, dataFolder);
    CbedOuterDiscs(s, seen);
    PrecessionExample(s, seen);
    Exit(s);
}

// The disc within radius r of (x0, y0): the pixels above a thousandth of the brightest there (beyond a disc's
// edge the intensity falls by many orders), their geometric centre, count and brightest value.
struct Disc {
    double x = 0, y = 0;
    int pixels = 0;
    float peak = 0;
};
Disc FindDisc(const Pattern& p, double x0, double y0, double r)
{
    Disc d;
    const auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < p.nx && y < p.ny && std::hypot(x - x0, y - y0) <= r;
    };
    for (int pass = 0; pass < 2; ++pass)
        for (int y = int(y0 - r); y <= int(y0 + r) + 1; ++y)
            for (int x = int(x0 - r); x <= int(x0 + r) + 1; ++x) {
                if (!inside(x, y))
                    continue;
                const float v = p.data[std::size_t(y) * p.nx + x];
                if (pass == 0)
                    d.peak = std::max(d.peak, v);
                else if (v > 1e-3f * d.peak)
                    d.x += x, d.y += y, ++d.pixels;
            }
    if (d.pixels > 0)
        d.x /= d.pixels, d.y /= d.pixels;
    return d;
}

double Sum(const Pattern& p)
{
    double s = 0.0;
    for (float v : p.data)
        s += v;
    return s;
}

TEST_F(EndToEnd, TheReadmesCBEDShowsSeparateDiscsAndThePrecessionPatternIsFourfold)
{
    using namespace readme;
    ReadmeSeen seen;
    {
        Script walk;
        ReadmeExamples(walk, seen, hooks, DataFolder());
        RunProgram(walk);
    }
    ASSERT_FALSE(HasFatalFailure());
    std::printf("README examples: maximum thickness %s nm, precession tilts \"%s\"\n", seen.maxThickness.c_str(),
                seen.tiltCount.c_str());
    CheckCbedThroughTheWholeStack(seen, "Default");  // a first start's detector list

    // One frequency pixel of the supercell in mrad, and the disc spacing and radius the optics give.
    const double pixel = 1000.0 * kLambda / (kRepeats * kCellNm);
    const double spacing = 1000.0 * kLambda / kCellNm;  // 5.04 mrad
    const double radius = 2.0;                          // mrad, the aperture

    const Pattern& cbed = seen.cbed;
    EXPECT_EQ(cbed.status.rfind("- calculation finished (", 0), 0u) << cbed.status;
    ASSERT_EQ(cbed.nx, kGrid);
    ASSERT_EQ(cbed.ny, kGrid);
    const double c = kGrid / 2;
    // Nothing is lost in a pattern of a thin crystal without absorption but what the grid's band limit cuts.
    EXPECT_NEAR(Sum(cbed), 1.0, 0.05);
    // The discs: each where lambda / a times its order puts it, each the size of the 2 mrad aperture, and between
    // neighbouring discs next to nothing (the (1,0) discs are weak in SrTiO3: Sr against Ti-O and O nearly cancel).
    const double area = 3.14159265 * (radius / pixel) * (radius / pixel);
    const Disc central = FindDisc(cbed, c, c, 0.5 * spacing / pixel);
    ASSERT_GT(central.pixels, 0);
    const int orders[][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {2, 0}, {0, -2}};
    for (const auto& g : orders) {
        SCOPED_TRACE(testing::Message() << "disc (" << g[0] << "," << g[1] << ")");
        const double ex = c + g[0] * spacing / pixel, ey = c + g[1] * spacing / pixel;
        const Disc d = FindDisc(cbed, ex, ey, 0.5 * spacing / pixel);
        EXPECT_GT(d.peak, 0.0f);
        EXPECT_NEAR(std::hypot(d.x - c, d.y - c) * pixel, std::hypot(g[0], g[1]) * spacing, 0.01 * spacing);
        EXPECT_NEAR(d.pixels, area, 0.15 * area);
        std::printf("disc (%d,%d): peak %.4g of the central disc's %.4g (%.2f %%)\n", g[0], g[1], double(d.peak),
                    double(central.peak), 100.0 * d.peak / central.peak);
        if (g[0] == 0 && g[1] == 0)
            continue;
        // Half way to the next disc inwards.
        const int ix = g[0] - (g[0] > 0) + (g[0] < 0), iy = g[1] - (g[1] > 0) + (g[1] < 0);
        const Disc inner = FindDisc(cbed, c + ix * spacing / pixel, c + iy * spacing / pixel, 0.5 * spacing / pixel);
        const double mx = c + 0.5 * (g[0] + ix) * spacing / pixel, my = c + 0.5 * (g[1] + iy) * spacing / pixel;
        const float between = cbed.data[std::size_t(std::lround(my)) * kGrid + std::size_t(std::lround(mx))];
        EXPECT_LT(between, 1e-3f * std::min(d.peak, inner.peak));
    }
    EXPECT_GT(central.peak, 0.0f);
    std::printf("view shades (central, (110), (200)): default range %.3f %.3f %.3f, manual range %.3f %.3f %.3f\n",
                seen.discShade[0][0], seen.discShade[0][1], seen.discShade[0][2], seen.discShade[1][0],
                seen.discShade[1][1], seen.discShade[1][2]);
    // In the view: the outer discs, a few per cent of the central peak, nearly black in the default range, and
    // bright in a manual range up to 1e-4 (a sixtieth of the central peak).
    EXPECT_GT(seen.discShade[0][0], 0.5);
    EXPECT_GT(seen.discShade[1][0], 0.5);
    for (int k = 1; k < 3; ++k) {
        EXPECT_LT(seen.discShade[0][k], 0.05) << k;
        EXPECT_GT(seen.discShade[1][k], 0.5) << k;
    }

    // Precession over the ring: the run finished, and the pattern keeps the fourfold axis of SrTiO3 [001]
    // (the beam on a Sr column, the tilts a fourfold set of lattice points).
    const Pattern& pd = seen.precession;
    EXPECT_EQ(pd.status.rfind("- calculation finished (", 0), 0u) << pd.status;
    // Tilts (i, j) x 2.52 mrad with 20 <= |.| <= 21 mrad (and half a pixel's tolerance): (8,0), (8,1), (7,4), (8,2)
    // and their images; (6,5) at 19.7 and (6,6) at 21.4 mrad are out.
    EXPECT_EQ(seen.tiltCount, "28");
    ASSERT_EQ(pd.nx, kGrid);
    ASSERT_EQ(pd.ny, kGrid);
    EXPECT_NEAR(Sum(pd), 1.0, 0.05);
    const float top = *std::max_element(pd.data.begin(), pd.data.end());
    ASSERT_GT(top, 0.0f);
    double worst = 0.0;
    const int h = kGrid / 2;
    for (int y = 1; y < kGrid; ++y)
        for (int x = 1; x < kGrid; ++x) {
            // (x, y) about the centre turned by 90 degrees: (-(y - h), x - h).
            const int rx = h - (y - h), ry = h + (x - h);
            if (rx < 1 || ry < 1 || rx >= kGrid || ry >= kGrid)
                continue;
            worst = std::max(worst, double(std::fabs(pd.data[std::size_t(y) * kGrid + x] - pd.data[std::size_t(ry) * kGrid + rx])));
        }
    EXPECT_LT(worst, 1e-3 * top);

    // The ring of 1 to 2 mrad lies between the zero tilt and the first tilts of the step, 8 x 0.315 = 2.52 mrad
    // out (each listed within half a pixel, 0.16 mrad): no tilt, and the start is refused before anything runs.
    EXPECT_EQ(seen.emptyRingTiltCount, "0");
    const std::vector<std::string>& stop = seen.emptyRingStatus;
    ASSERT_FALSE(stop.empty());
    EXPECT_EQ(stop.back(), "Error: Multislice parameter check failed: Setup failure, invalid precession parameters. "
                           "Reduce step size and/or increase angular range.");
    EXPECT_TRUE(seen.emptyRingKeptThePattern);
    // No question about the previous result came before the refusal, nor any other box.
    EXPECT_EQ(ui->UnusedExpectations(), 0u);
    EXPECT_TRUE(ui->Failures().empty()) << ui->Failures().front();
}

}  // namespace

namespace {

// The README's first calculation and then its CBED example, as a user reads on: the thickness slider, which
// stood at the end of the eight slices of the first sample, follows the sixteen of the second, and the CBED is
// calculated through all of them.
TEST_F(EndToEnd, TheReadmesCBEDRightAfterTheFirstCalculationGoesThroughTheWholeNewStack)
{
    Seen first;
    ReadmeSeen seen;
    {
        Script walk;
        FirstCalculation(walk, hooks, first, out.string(), false);
        CbedExample(walk, seen, hooks, DataFolder());
        Exit(walk);
        RunProgram(walk);
    }
    ASSERT_FALSE(HasFatalFailure());
    CheckFirstCalculation(first, out.string());
    CheckCbedThroughTheWholeStack(seen, kDetector);
}

// The same after a restart, with the sample dialog closed in between: the slider shows the two slices of the
// creation, then follows "Set ..." to sixteen.
TEST_F(EndToEnd, AfterARestartTheReadmesCBEDGoesThroughTheStackSetInASecondSampleSetup)
{
    Seen first;
    {
        Script walk;
        FirstCalculation(walk, hooks, first, out.string());
        RunProgram(walk);
    }
    ASSERT_FALSE(HasFatalFailure());
    ReadmeSeen seen;
    {
        Script walk;
        CbedExample(walk, seen, hooks, DataFolder(), true);
        Exit(walk);
        RunProgram(walk);
    }
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(seen.createdThickness, "0.39nm, #1");  // two slices of 0.19525 nm
    CheckCbedThroughTheWholeStack(seen, kDetector);
}

}  // namespace
