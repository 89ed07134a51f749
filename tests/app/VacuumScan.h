// A small scan through vacuum for the main window, on either backend: two vacuum slices of 64 x 64 pixels
// over 1.28 nm at 300 kV, a scan of 2 x 2 pixels on one CPU process with a 15 mrad probe and one detector
// out to 20 mrad, without the result-loss question; the controls show it.
#pragma once

#include "app/dialogs/KorvelDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The slices alone, which no settings file holds: what a restart needs again. With `nan`, one
// transmission value of the slice is no number.
inline void AddVacuumSlices(CKorvelDlg& dlg, bool nan = false)
{
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_Slices.clear();
    CSliceParams& slice = ms.m_Slices.emplace_back(&dlg.m_Log);
    ASSERT_EQ(slice.Allocate(64, 64, 1), 1);
    std::fill(slice.GetVariation(0), slice.GetVariation(0) + 64 * 64, CSliceParams::Complex(1.0f, 0.0f));
    if (nan)
        slice.GetVariation(0)[9 * 64 + 20] = {std::nanf(""), 0.0f};
    slice.m_fThickness = 0.2f;
    slice.m_fHighTension = 300.0f;
    slice.m_fSamplingX = slice.m_fSamplingY = 0.02f;
    ms.m_SliceStack = {0, 0};
    ms.m_nObjectSlices = 2;
    dlg.SetupObjectSliceList();
    dlg.SyncControls(0);
}

// An object of `slices` of the vacuum slice, read out every `period` slices (0: after the last alone).
inline void StackVacuumSlices(CKorvelDlg& dlg, int slices, int period)
{
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_SliceStack.assign(size_t(slices), 0u);
    ms.m_nObjectSlices = slices;
    ms.m_nReadoutPeriod = period;
    dlg.SetupObjectSliceList();
    dlg.SyncControls(0);
}

inline void UseVacuumScan(CKorvelDlg& dlg, bool nan = false)
{
    AddVacuumSlices(dlg, nan);
    if (::testing::Test::HasFatalFailure())
        return;
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_nNX = ms.m_nNY = 64;
    ms.m_nRepeatX = ms.m_nRepeatY = 1;
    ms.m_fCellX = ms.m_fCellY = 1.28f;
    ms.m_nReadoutPeriod = 0;
    ms.m_nCalcType = CalcScanImage;
    ms.m_nCPUThreadsMS = 1;
    ms.m_nGPU = 0;
    ms.m_nScanColumns = ms.m_nScanRows = 2;
    ms.m_fScanOffsetX = ms.m_fScanOffsetY = 0.5f;
    ms.m_fScanSizeX = ms.m_fScanSizeY = 0.2f;
    ms.m_nRepeatsPerPixel = 1;
    ms.m_bSourceSize = 0;
    ms.m_b4dStemPatterns = ms.m_b4dStemAverage = 0;
    CSTEMParams& stem = dlg.m_Params.m_STEM;
    stem.m_fHighTension = 300.0f;
    stem.m_fAperture = 15.0f;
    stem.m_nAberrations = 0;
    stem.m_Detectors.assign(1, CDetectorParams());
    stem.m_Detectors[0].m_fTheta2 = 20.0f;
    stem.m_nDetectors = 1;
    dlg.m_Params.m_bWarnResultLoss = 0;
    dlg.SetupObjectSliceList();
    dlg.SyncControls(0);
}
