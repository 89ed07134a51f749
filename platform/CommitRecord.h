// The record that the commit of a set of files (platform/StagedFiles.h) keeps in the set's folder:
// the earlier files it moves aside and the files of the set it puts in place, on the disk before the
// first of them moves. With it a commit cut short, by a failure or a kill, is undone or finished by
// whoever finds it, so that the names hold the files of one set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace commitrecord {

// Names in the set's folder that no file of a set takes: the record, and the earlier files moved
// aside (".earlier-0", ".earlier-1", ... in the order moved).
extern const char* const kRecordName;
std::string AsideName(size_t slot);
bool IsReserved(const std::string& name);

// A file by its name in the target folder and the file it was when the record was made.
struct Entry {
    std::string name;
    uint64_t dev = 0, ino = 0;
};
struct Record {
    std::vector<Entry> aside;  // earlier files to move aside; slot i is AsideName(i)
    std::vector<Entry> place;  // files of the set to put in place, in order
};

// Writes the record into the set's folder and brings it to the disk: 0, or the errno value.
int Write(int stagingFd, const Record& record);
// Reads the record of a set's folder; false where there is none or it is not whole (then nothing
// was moved).
bool Read(int stagingFd, Record& record);

// What undoing or finishing a commit did, by names in the target folder.
struct Outcome {
    bool finished = false;               // else undone
    std::vector<std::string> putBack;    // earlier files back under their names
    std::vector<std::string> deleted;    // earlier files deleted (finished)
    std::vector<std::string> withdrawn;  // files of the set taken back from their names
    std::vector<std::string> placed;     // files of the set under their names afterwards
    std::vector<size_t> kept;            // slots of earlier files that stay in the set's folder
    // The set's folder holds nothing of the commit's that anyone needs: it may go.
    bool Clean() const { return kept.empty(); }
};
// Takes the files of the set that took their names back into the set's folder (the last one
// first) and puts the earlier files back (the first one moved last). An earlier file whose name is
// taken, or that cannot move, stays in the set's folder: it is never removed here.
Outcome Undo(int folderFd, const std::string& prefix, int stagingFd, const Record& record);
// Deletes the earlier files moved aside: every file of the set took its name. prefix as for Settle.
Outcome Finish(const std::string& prefix, int stagingFd, const Record& record);
// Decides from what stands where: finished when every file of the set took its name and no earlier
// file waits at its name to be moved aside (the earlier files aside are then deleted); otherwise
// undone. prefix: the target folder as the beginning of a path, for the test's step hook.
Outcome Settle(int folderFd, const std::string& prefix, int stagingFd, const Record& record);

// What undoing or finishing did, for the user: folder is the target folder, staging the set's
// folder (where earlier files that could not be put back lie).
std::string Note(const std::string& folder, const std::string& staging, const Record& record, const Outcome& outcome);

} // namespace commitrecord
