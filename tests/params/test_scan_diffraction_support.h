// Fixture of the 4D-STEM output tests: a scratch folder that is also the working folder, a record
// writing "run" files into it, and a file-error hook that counts instead of printing.
#pragma once

#include "params/MultiSliceParams.h"
#include "platform/File.h"
#include "test_stem_params_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace scandif {

class ScanDiffractionTest : public ::testing::Test {
protected:
    ScanDiffractionTest() : log(dir.path())
    {
        ms.m_pLog = &log.log;
        ms.m_strOutFolder = dir.path().string() + "/";
        ms.m_strOutName = "run";
        m_oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        m_oldHook = SetFileErrorHook([this](const CFileException&) { ++fileErrors; });
    }
    ~ScanDiffractionTest() override
    {
        SetFileErrorHook(m_oldHook);
        std::filesystem::current_path(m_oldCwd);
    }

    std::string ReadFile(const std::string& relative) const { return stemtest::ReadBytes(dir.path() / relative); }

    stemtest::ScratchDir dir;
    stemtest::TestLog log;
    CMultiSliceParams ms;
    int fileErrors = 0;

private:
    std::filesystem::path m_oldCwd;
    FileErrorHook m_oldHook;
};

} // namespace scandif
