// Scans of several detectors through vacuum, on either backend, and what the main window shows of them: the
// detector whose image the results view holds, its info field, the detector planes of ScanDump.dat and the
// file "Save Results" wrote for one detector.
#pragma once

#include "VacuumScan.h"

#include "app/ResultExport.h"
#include "app/dialogs/KorvelDlg.h"
#include "platform/ui/UiSession.h"
#include "setup/dialogs/MultisliceDlg.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace detectorscan {

constexpr int kScan = 32;  // scan pixels along each edge

struct Ring {
    const char* name;
    float inner, outer;  // mrad
};
// Beyond the reach of the vacuum scan's grid HAADF sees nothing; ADF takes the outer part of the 15 mrad disc.
constexpr Ring kHAADF{"HAADF", 70.0f, 200.0f};
constexpr Ring kADF{"ADF", 10.0f, 45.0f};
constexpr Ring kBF{"BF", 0.0f, 10.0f};

inline std::vector<CDetectorParams> Detectors(std::initializer_list<Ring> rings)
{
    std::vector<CDetectorParams> out;
    for (const Ring& r : rings) {
        CDetectorParams& d = out.emplace_back();
        d.m_strName = r.name;
        d.m_fTheta1 = r.inner;
        d.m_fTheta2 = r.outer;
    }
    return out;
}

// A detector list file as the detector setup dialog loads it.
inline void WriteDetectorListFile(const std::string& path, const std::vector<CDetectorParams>& detectors)
{
    std::ofstream out(path, std::ios::binary);
    out << "'[Detector Parameters]'\r\n2016021801\r\n" << detectors.size() << "\r\n";
    for (const CDetectorParams& d : detectors)
        out << d.FormatListLine() << "\r\n";
}

// The vacuum scan (VacuumScan.h) of 32 x 32 pixels with the given detectors; "Save Results" proposes raw
// data files in `folder`.
inline void UseDetectorScan(CKorvelDlg& dlg, std::initializer_list<Ring> rings, const std::string& folder)
{
    UseVacuumScan(dlg);
    if (::testing::Test::HasFatalFailure())
        return;
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_nScanColumns = ms.m_nScanRows = kScan;
    ms.m_fScanSizeX = ms.m_fScanSizeY = 0.64f;
    dlg.m_Params.m_STEM.m_Detectors = Detectors(rings);
    dlg.m_Params.m_STEM.m_nDetectors = int(rings.size());
    dlg.m_Params.m_bWarnSampling = 0;  // HAADF lies beyond what the grid carries
    dlg.m_Params.m_nSaveFormat = CResultExport::FormatDat;
    dlg.m_Params.m_strSaveFolder = folder + "/";
    std::filesystem::create_directories(folder);
    dlg.SyncControls(0);
}

// A backend that calls onRun once, when a calculation's window shows as the innermost modal one: its run has
// started, and the main window shows what it shows while the run goes on. A step of the window's loop may come
// only after a short run has ended.
template <class Backend>
class RunWatching : public Backend {
public:
    std::function<void(CMultisliceDlg&)> onRun;

    void WindowChanged(const WndData& wnd, WndChange change) override
    {
        Backend::WindowChanged(wnd, change);
        const auto& modal = UiSession::Current().m_modalStack;
        if (!onRun || change != WndChange::Style || !wnd.Visible() || modal.empty() || modal.back() != wnd.hwnd)
            return;
        if (auto* run = dynamic_cast<CMultisliceDlg*>(CWnd::FromHandle(wnd.hwnd))) {
            const std::function<void(CMultisliceDlg&)> call = std::move(onRun);
            onRun = nullptr;
            call(*run);
        }
    }
};

// What the main window shows of its scan result.
struct Shown {
    std::string box;   // "Detector:"
    int image = -1;    // the detector whose image the results view holds
    std::string info;  // the view's first info field
};

// The detector of the view's image, by where it lies in the scan array; -1 when it lies elsewhere.
inline int ShownImage(const CKorvelDlg& dlg)
{
    const size_t plane = size_t(dlg.m_nScanNX) * dlg.m_nScanNY;
    const float* p = dlg.m_ResultView.m_pData;
    if (!dlg.m_pScanData || plane == 0 || p < dlg.m_pScanData ||
        p >= dlg.m_pScanData + plane * dlg.m_nScanPlanes * dlg.m_nScanDetectors)
        return -1;
    return int(size_t(p - dlg.m_pScanData) / plane % dlg.m_nScanDetectors);
}

inline double Mean(const std::vector<float>& v)
{
    double sum = 0.0;
    for (float x : v)
        sum += x;
    return v.empty() ? 0.0 : sum / double(v.size());
}

// Detector d's image in the scan dump of the data folder (one readout plane).
inline std::vector<float> DumpImage(const CKorvelDlg& dlg, int d)
{
    const size_t plane = size_t(dlg.m_nScanNX) * dlg.m_nScanNY;
    std::vector<float> image(plane);
    std::ifstream in(dlg.m_strDataFolder + "ScanDump.dat", std::ios::binary);
    in.seekg(std::streamoff(plane * size_t(d) * sizeof(float)));
    in.read(reinterpret_cast<char*>(image.data()), std::streamsize(plane * sizeof(float)));
    EXPECT_TRUE(in) << "no image of detector " << d << " in the dump";
    return image;
}

// Detector `index` of the shown result named in "Detector:" and shown as the view's image; with `info` the
// info field holds the mean of that detector's plane of the dump, not another's.
inline void ExpectShows(const CKorvelDlg& dlg, const Shown& s, int index, bool info = true)
{
    ASSERT_LT(size_t(index), dlg.m_ScanSTEM.m_Detectors.size());
    EXPECT_EQ(s.box, dlg.m_ScanSTEM.m_Detectors[size_t(index)].m_strName);
    EXPECT_EQ(s.image, index) << "the view shows another detector's image";
    if (!info)
        return;
    ASSERT_EQ(s.info.rfind("Mean: ", 0), 0u) << s.info;
    const double shown = std::strtod(s.info.c_str() + 6, nullptr);
    const double mean = Mean(DumpImage(dlg, index));
    EXPECT_NEAR(shown, mean, 1e-3 * std::max(mean, 1e-6)) << s.info;
    for (int d = 0; d < int(dlg.m_nScanDetectors); ++d) {
        const double other = Mean(DumpImage(dlg, d));
        if (d != index && std::abs(other - mean) > 1e-3) {
            EXPECT_GT(std::abs(shown - other), 1e-3 * std::max(other, 1e-6)) << s.info << " is detector " << d << "'s";
        }
    }
}

// A scan of 32 x 32 pixels and one readout plane ran: the main window showed detector `index` by its name while
// it ran (when `seen`, what it showed then is `during`) and after it.
inline void ExpectScanShowing(const CKorvelDlg& dlg, bool seen, const Shown& during, const Shown& after, int index)
{
    ASSERT_TRUE(seen) << "the calculation's window did not open";
    ASSERT_EQ(dlg.m_nScanNX, unsigned(kScan));
    ASSERT_EQ(dlg.m_nScanPlanes, 1u);
    ExpectShows(dlg, during, index, false);
    ExpectShows(dlg, after, index);
}

// "Save Results" named detector `index` and wrote its image of the dump into one file under `title` in `folder`.
inline void ExpectSavedFile(const CKorvelDlg& dlg, const std::string& folder, const std::string& title, int index,
                            const std::string& named)
{
    const std::string name = dlg.m_ScanSTEM.m_Detectors[size_t(index)].m_strName;
    EXPECT_EQ(named, name);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().stem().string().rfind(title, 0) == 0)
            files.push_back(entry.path().filename().string());
    // The detector's name is in the file name when there are several to tell apart.
    const std::string suffix = dlg.m_nScanDetectors > 1 ? "_" + name : "";
    EXPECT_EQ(files, std::vector<std::string>{title + suffix + ".dat"});
    if (files.size() != 1)
        return;
    const std::string bytes = testsupport::ReadBytes(folder + "/" + files[0]);
    const std::vector<float> image = DumpImage(dlg, index);
    ASSERT_EQ(bytes.size(), image.size() * sizeof(float));
    EXPECT_EQ(std::memcmp(bytes.data(), image.data(), bytes.size()), 0) << files[0] << " is not " << name << "'s image";
}

// A first scan of HAADF and ADF shows HAADF, the first; the user chooses ADF.
template <class User>
void ScanAndChooseADF(User& user, CKorvelDlg& dlg)
{
    user.ScanShowing(dlg, 0);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.Choose(dlg, 1);
    ExpectShows(dlg, user.Look(dlg), 1);
}

// The user's walk after a scan of HAADF and ADF that shows ADF, on either backend: the other detector chosen,
// then ADF again; a detector list of BF alone loaded (the shown result keeps its own run's names) and a scan
// with it; HAADF and ADF again (ADF, the detector chosen, comes back with the next scan); "Save Parameters"
// with ADF chosen, HAADF chosen, "Load Parameters" of that file (ADF again). Files go to `folder`. `user`
// does each step on its backend: Choose, Look, ScanShowing, ExpectSaved, LoadDetectorList, SaveParameters
// and LoadParameters.
template <class User>
void ChooseLoadListsAndParameters(User& user, CKorvelDlg& dlg, const std::string& folder)
{
    using ::testing::Test;
    user.Choose(dlg, 0);
    ExpectShows(dlg, user.Look(dlg), 0);
    user.ExpectSaved(dlg, "other", 0);
    user.Choose(dlg, 1);
    ExpectShows(dlg, user.Look(dlg), 1);

    const std::string bf = folder + "/bf.prm", two = folder + "/two.prm", parameters = folder + "/adf.prm";
    WriteDetectorListFile(bf, Detectors({kBF}));
    WriteDetectorListFile(two, Detectors({kHAADF, kADF}));
    user.LoadDetectorList(dlg, bf);
    ASSERT_FALSE(Test::HasFatalFailure());
    ASSERT_EQ(dlg.m_Params.m_STEM.m_Detectors.size(), 1u);
    ExpectShows(dlg, user.Look(dlg), 1);
    user.ScanShowing(dlg, 0);
    ASSERT_FALSE(Test::HasFatalFailure());
    EXPECT_EQ(user.Look(dlg).box, "BF");
    user.ExpectSaved(dlg, "alone", 0);

    user.LoadDetectorList(dlg, two);
    ASSERT_FALSE(Test::HasFatalFailure());
    user.ScanShowing(dlg, 1);
    ASSERT_FALSE(Test::HasFatalFailure());

    user.SaveParameters(dlg, parameters);
    ASSERT_TRUE(std::filesystem::exists(parameters));
    user.Choose(dlg, 0);
    ExpectShows(dlg, user.Look(dlg), 0);
    user.LoadParameters(dlg, parameters);
    EXPECT_EQ(dlg.m_Params.m_nDetector, 1);
    ExpectShows(dlg, user.Look(dlg), 1);
    user.ExpectSaved(dlg, "loaded", 1);
}

}  // namespace detectorscan
