// A set of files written one by one over a long time and put in place together, such as the pattern
// files of a scan with their description: a set that is not completed leaves every file of an earlier
// set of those names as it was.
#pragma once

#include "platform/File.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The files are written whole into a temporary folder beside them, "<name>.kestran-<16 hex
// digits>.tmp" (platform/SaveTemporaries.h), made exclusively and locked while the set lives, under
// their final names. Commit puts them in place: everything reaches the disk; the file at the name of
// the set's description and the earlier files the set is to replace without writing them are moved
// aside into the set's folder (also when the set has no description of its own, as a set cut short);
// the files are renamed into place in the order written, the description last; the renames reach the
// disk and what was moved aside goes with the set's folder. A commit that fails before any file of
// the set took its name puts back what it moved aside, so earlier files stand as they were. A kill
// while the files are put in place leaves files without a description, never a description beside
// files it does not describe. A set that is discarded (also by the destructor) removes its folder.
// Errors name the files by their final names; they go to *error when given, else through
// ReportFileError, unless the set keeps them (KeepErrors).
class CStagedFiles {
public:
    CStagedFiles() = default;
    ~CStagedFiles();
    CStagedFiles(const CStagedFiles&) = delete;
    CStagedFiles& operator=(const CStagedFiles&) = delete;

    // Makes the set's folder in folder ("" the working folder), named after name; false when it
    // cannot be made.
    bool Begin(const std::string& folder, const std::string& name, CFileException* error = nullptr);
    bool Started() const { return m_dirFd >= 0; }
    // Writes the file name (no folder part) of the set as WriteFileReplacing writes a file; 1 when
    // it is whole. Any thread; calls for different names may overlap.
    int Write(const std::string& name, const std::function<int(CStdioFile*)>& write, unsigned type = CFile::typeBinary,
              CFileException* error = nullptr);
    // Files written so far.
    size_t Count() const;
    // From now on the errors of writes that were given no *error are kept here for the caller to
    // report once (a run writing thousands of files), not reported one by one.
    void KeepErrors();
    // Writes that failed with an error kept, and the first of those errors.
    size_t FailedWrites() const;
    CFileException FirstError() const;

    // What a commit did: the files of the set that took their names (the first ones in the order
    // written, the description last) and the earlier files it removed (moved aside, not put back).
    struct CommitResult {
        std::vector<std::string> placed;
        std::vector<std::string> removed;
    };
    // Puts the files in place. description: the name the set's description takes (empty for none),
    // moved aside first and, when the set holds it, put in place last; obsolete: earlier files to go
    // with the commit that the set does not write. True when all are in place and on the disk. On
    // false the files not placed are removed, and earlier files moved aside are back in place when no
    // file of the set took its name.
    bool Commit(const std::string& description, const std::vector<std::string>& obsolete, CommitResult* result,
                CFileException* error = nullptr);
    bool Commit(const std::string& description, size_t* placed = nullptr, CFileException* error = nullptr)
    {
        CommitResult result;
        const bool ok = Commit(description, {}, &result, error);
        if (placed)
            *placed = result.placed.size();
        return ok;
    }
    // Removes the set's folder with the files in it.
    void Discard();

    // The folder the files go to, with its trailing separator ("" the working folder).
    const std::string& Folder() const { return m_strPrefix; }

private:
    std::string m_strPrefix;   // the target folder as a prefix of names
    std::string m_strFolder;   // the target folder ("." for the working folder)
    std::string m_strStaging;  // the set's own folder
    int m_dirFd = -1;          // the set's folder, locked
    mutable std::mutex m_lock;
    std::vector<std::string> m_names;  // written, in order
    std::vector<std::string> m_aside;  // names in the set's folder of earlier files moved aside
    bool m_bKeepErrors = false;
    size_t m_nFailedWrites = 0;
    CFileException m_FirstError;
};
