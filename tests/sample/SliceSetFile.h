// A parameter set for slice creation as a user's Setup.prm or parameter file may hold it: a sound set
// (a 32 x 32 grid, 2 variants) with some value lines of its "Multislice Parameters" block replaced,
// read as the main window reads it, with slices made before that a refused start must keep.
#pragma once

#include "../support/TestFiles.h"
#include "params/InputRanges.h"
#include "params/LogFile.h"
#include "params/MainParams.h"
#include "tests/support/ParamFileText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace slicesetfile {

// Multislice value lines (from 1) and the texts that replace them.
using Lines = std::vector<std::pair<int, const char*>>;

// The sound set's file text.
inline std::string SoundText(const testsupport::ScratchDir& scratch)
{
    CMainParams good;
    good.AllocateViewParams(9);
    good.m_MSParams.m_nNX = good.m_MSParams.m_nNY = 32;
    good.m_MSParams.m_nVariants = 2;
    const std::string path = scratch.file("sound set.prm");
    EXPECT_EQ(good.WriteFile(path), 1);
    return testsupport::ReadBytes(path);
}

// `sound` with `lines` replaced, written to `path` and read into `read` (with `log`, 8 processors)
// as the main window reads it: named by `source`, one slice "made before" in a stack of one.
inline void Read(const std::string& sound, const Lines& lines, const std::string& path, const std::string& source,
                 CLogFile& log, CMainParams& read)
{
    std::string text = sound;
    for (const auto& [line, value] : lines)
        text = testsupport::ReplaceValueLine(text, "Multislice Parameters", line, value);
    ASSERT_FALSE(text.empty());
    testsupport::WriteBytes(path, text);
    read.AllocateViewParams(9);
    read.SetLog(&log);
    read.m_MSParams.m_nMaxCPUThreads = 8;
    {
        CStdioFile file;
        ASSERT_TRUE(file.Open(path, CFile::modeRead | CFile::typeText));
        ASSERT_EQ(read.Read(&file), 1) << "a value that is no number fails no line";
    }
    read.NameSource(source);
    read.m_MSParams.m_Slices.emplace_back(&log).SetTitle("made before");
    read.m_MSParams.m_SliceStack = {0};
}

}  // namespace slicesetfile
