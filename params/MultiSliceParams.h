// The calculation set-up apart from the microscope: calculation type, slice grid and sampling,
// supercell, slice creation options, the slices and the object stack, scan frame, coherence,
// plasmon and precession settings, 4D-STEM output, CPU and GPU use, the display blocks of the
// results and the detection planes of the last calculation of each type.
// Stored as the "Multislice Parameters" block; blocks of fifteen older versions are read as well.
#pragma once

#include "params/InputRanges.h"
#include "params/ParamBlock.h"
#include "params/ProbeViewParams.h"
#include "params/SliceParams.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CStagedFiles;

enum CalculationType { CalcScanImage = 0, CalcProbePropagation = 1, CalcPrecession = 2 };

// Where a scan lies on the object: a copy of a record's frame that a run keeps while the record's
// frame may move (the object view sets the offset on a click).
struct ScanFrame {
    float offsetX = 0.0f;  // nm, lower left frame corner
    float offsetY = 0.0f;
    float sizeX = 1.0f;  // nm
    float sizeY = 1.0f;
    float rotation = 0.0f;  // degrees
};

class CMultiSliceParams : public CParamBlock {
public:
    CMultiSliceParams();
    ~CMultiSliceParams();

    // Copies go through CopyFrom.
    CMultiSliceParams(const CMultiSliceParams&) = delete;
    CMultiSliceParams& operator=(const CMultiSliceParams&) = delete;

    // Values back to their defaults, slices and stack emptied; the thread bounds, display blocks,
    // structure file, slice series name and plane lists stay.
    void SetDefaults();
    // Snapshot of the set-up: slices without phase gratings; the log, title, version, thread
    // bounds and m_nObjectSlices stay; display blocks are copied into the own ones.
    void CopyFrom(const CMultiSliceParams& src);

    int Write(CStdioFile* file);
    // Lines that hold no number, or a number nothing can use, keep the default in the member and a
    // note with the file's text (CParamBlock::UnreadValue), which Write puts back until the value is set.
    int Read(CStdioFile* file);

    // The dialog that sets a value: the calculation set-up, the sample dialog, the preferences; None
    // for what the program sets itself.
    enum class ValueGroup { None, Calculation, Sample, Preferences };
    // The values that held no number when read, as (the name a user knows, the file's text).
    std::vector<std::pair<std::string, std::string>> UnreadFields() const;
    using CParamBlock::ForgetUnread;
    // A dialog took the values of the group: their notes are done.
    void ForgetUnread(ValueGroup group);
    // Every value, and every note, was read from source.
    void NameSource(const std::string& source);

    // Number of distinct slice thicknesses (equal within 0.001 nm); fills each slice's index
    // among them and the thicknesses when the arrays are given.
    int GetThicknessList(int* sliceIndex, float* thickness) const;
    // nm from the entrance surface through the stack entry at position; 0 outside the stack or
    // when an entry up to position names no slice.
    float GetThickness(int position) const;
    // "<thickness>nm, #<position>", or "unknown" when the thickness cannot be told.
    std::string GetStackLabel(int position) const;

    // Replaces the display blocks by count default blocks with this record's log; 0 when out of memory.
    int AllocateViewParams(unsigned count);

    // Slice series (params/SliceSeries.h): every slice as folder/name_NNN.sli (numbered from 1)
    // and the slice parameter file folder/name.slp. Sets the slices' file names and, after a
    // complete save, the series folder and name. 1 when every file was written completely, else 0.
    int SaveSliceData(std::string folder, const std::string& name);
    // base + "_%03d.sli": the file of slice index (from 1) in a series.
    static std::string SeriesSliceFileName(const std::string& base, size_t index);

    // 4D-STEM output (params/ScanDiffraction.h). data holds planes patterns of size[0] x size[1]
    // in FFT order (zero frequency at index 0); the file gets them centred, optionally cropped,
    // divided by weight (unscaled for weight 0). Into a run's set of files when one is given. 1 when
    // the file was written, 0 otherwise.
    int SaveScanDiffraction(const float* data, std::array<int, 2> size, int planes, const std::string& suffix,
                            float weight, CStagedFiles* set = nullptr) const;
    // The JSON description of the data set, with the scan frame given (the record's own when null);
    // 1 when it was written completely.
    int SaveScanDiffractionMetadata(std::array<int, 2> size, int planes, const std::string& version,
                                    float highTension, const ScanFrame* frame = nullptr,
                                    CStagedFiles* set = nullptr) const;
    ScanFrame GetScanFrame() const
    {
        return {m_fScanOffsetX, m_fScanOffsetY, m_fScanSizeX, m_fScanSizeY, m_fScanRotation};
    }

    int m_nMaxCPUThreads = 1;  // logical processors, at least 1; run-time value, never stored
    int m_nCPUCount = 1;       // logical processors; run-time value, never stored
    int m_bFocusSpread = 0;
    int m_bSourceSize = 0;
    int m_bAbsorptionPotentials = 0;
    int m_bFixAbsorption = 0;
    int m_bDebyeWaller = 0;
    int m_bFrozenLattice = 0;
    int m_bPlasmonMC = 0;
    int m_bSliceReversed = 0;
    int m_b4dStemPatterns = 0;
    int m_b4dStemAverage = 0;
    int m_b4dStemTiltAverage = 0;
    int m_b4dStemSpare1 = 0;
    int m_b4dStemSpare2 = 0;
    int m_b4dStemCrop = 0;
    float m_fSamplingX = 0.01f;  // nm per pixel
    float m_fSamplingY = 0.01f;
    float m_fScanOffsetX = 0.0f;  // nm, lower left frame corner
    float m_fScanOffsetY = 0.0f;
    float m_fScanSizeX = 1.0f;  // nm
    float m_fScanSizeY = 1.0f;
    float m_fScanRotation = 0.0f;  // degrees
    float m_fCellX = 1.0f;         // nm
    float m_fCellY = 1.0f;
    float m_fCellZ = 1.0f;
    float m_fTiltX = 0.0f;  // degrees
    float m_fTiltY = 0.0f;
    float m_fAbsorption = 0.1f;
    float m_fPrecessionMin = 0.0f;  // mrad
    float m_fPrecessionMax = 0.0f;
    int m_nPrecessionStep = 0;  // index k: steps of k + 1 grid pixels
    float m_fPlasmonAngleE = 0.0f;  // mrad
    float m_fPlasmonAngleC = 0.0f;  // mrad
    float m_fPlasmonPath = 0.0f;    // nm
    int m_nCalcType = CalcScanImage;
    int m_nObjectSlices = 1;  // stack entries a calculation passes
    int m_nScanRows = 100;
    int m_nScanColumns = 100;
    int m_nRepeatX = 1;
    int m_nRepeatY = 1;
    int m_nRepeatZ = 1;
    int m_nCPUThreadsMS = 1;
    int m_nCPUThreadsSlc = 1;
    int m_nGPU = 0;  // 0 none, k the CUDA device k - 1
    int m_nSlices = 1;
    int m_nVariants = 1;
    int m_nRepeatsPerPixel = 1;
    int m_nReadoutPeriod = 0;  // slices; 0 reads out after the last slice only
    unsigned m_nPlasmonLevel = 0;
    unsigned m_nPVParams = 0;
    std::string m_strStructureFile;
    std::string m_strSliceFolder;
    std::string m_strSliceName;
    std::string m_strOutFolder;
    std::string m_strOutName;
    int m_nNX = 128;
    int m_nNY = 128;
    int m_nCropX = 128;
    int m_nCropY = 128;
    std::vector<CSliceParams> m_Slices;
    std::vector<unsigned> m_SliceStack;  // indices into m_Slices, entrance surface first
    std::unique_ptr<CProbeViewParams[]> m_pPVParams;
    // Stack entries passed at each detection plane, 0 the entrance plane.
    std::vector<int> m_DetPlanesScan;
    std::vector<int> m_DetPlanesProbe;
    std::vector<int> m_DetPlanesPDif;
    // Where the values came from (ValueSource), named when the calculation start refuses one; not
    // stored: the calculation set-up and the preferences (CPU and GPU use) have one each.
    std::string m_strSource = ValueSource::kDefaults;
    std::string m_strPreferenceSource = ValueSource::kDefaults;
    // The values of slice creation: grid, repetition, slice and variant counts, its switches.
    std::string m_strSampleSource = ValueSource::kDefaults;

private:
    void SetValueDefaults();
    // Values read that would later divide, size or index and that nothing in the program
    // produces (no number, negative grids, no scan positions or repeats) become their defaults,
    // with a debug line and a note that keeps what the file held.
    void ReplaceUnusableValues();
    // True when the stack entries 0 .. position exist and name slices.
    bool IsValidStackRange(int position) const;
};
