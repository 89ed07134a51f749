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
// their final names. Commit puts them in place under the lock of the target folder, which another
// set's commit (of this or another running copy) waits for: everything reaches the disk; a record of
// what moves (platform/CommitRecord.h) reaches it too; every earlier file the commit touches (the
// file at the name of the set's description, those the set is to replace without writing them, and
// those at the names of its files) is moved aside into the set's folder, the description first; the
// files are renamed into place in the order written, the description last, never over a file; the
// renames reach the disk and what was moved aside goes with the set's folder. A commit that fails is
// undone: its files are taken back and the earlier files put back, the description last. An earlier
// file that cannot be put back is never removed: it stays in the set's folder, which then stays with
// the record, and the next clean-up (the next start, or the first save into the folder) tries again;
// a commit cut short by a kill is finished or undone there too. A set that is discarded (also by the
// destructor) removes its folder. Errors name the files by their final names; they go to *error when
// given, else through ReportFileError, unless the set keeps them (KeepErrors).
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

    // Waits for and takes the lock of the folder the files go to: while it is held no other set
    // commits there, and no clean-up settles a commit cut short there, so what the caller finds in
    // the folder is what the commit replaces. Commit takes it when it is not taken; Commit and
    // Discard give it up. False where the folder cannot be opened, or cannot be read (mode -wx) or its
    // file system takes no lock: the commit then goes on without it.
    bool LockFolder();

    // An earlier file that could not be put back, and where it lies.
    struct Kept {
        std::string name;
        std::string path;
    };
    // What a commit did, by names in the folder: the files of the set that stand under their names
    // (the first ones in the order written, the description last), the earlier files whose names
    // they took, the earlier files removed that no file of the set replaced, and the earlier files
    // that could not be put back.
    struct CommitResult {
        std::vector<std::string> placed;
        std::vector<std::string> replaced;
        std::vector<std::string> removed;
        std::vector<Kept> kept;
    };
    // Puts the files in place. description: the name the set's description takes (empty for none),
    // moved aside first and, when the set holds it, put in place last; obsolete: earlier files to go
    // with the commit that the set does not write. True when all are in place and on the disk. On
    // false before all took their names, the commit is undone: placed names the files of the set that
    // could not be taken back, kept the earlier files that could not be put back.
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
    int m_folderFd = -1;       // the target folder, once LockFolder or Commit opened it
    bool m_bFolderLocked = false;
    mutable std::mutex m_lock;
    std::vector<std::string> m_names;  // written, in order
    size_t m_nAside = 0;       // earlier files a commit moved aside, named by their slots
    bool m_bRecorded = false;  // the set's folder holds the commit's record
    bool m_bLeave = false;     // the set's folder stays: it holds earlier files that could not go back
    bool m_bKeepErrors = false;
    size_t m_nFailedWrites = 0;
    CFileException m_FirstError;
};
