// How much of its jobs a calculation's result holds: all of them, or part after a cancel, a failure
// or jobs that failed. A partial result is named so wherever it shows: the results view, the status
// box, the save dialog, the files saved from it and the raw dump.
#pragma once

#include <cstdint>
#include <string>

struct ResultPart {
    enum End { Complete, Cancelled, Failed, JobsFailed };

    int64_t done = 0;   // jobs whose values the result holds
    int64_t total = 0;  // jobs of the run; 0 when no run has filled the result
    std::string unit;   // what a job is: "pixels", "repeats", "tilts"
    End end = Complete;

    bool Partial() const { return total > 0 && done < total; }
    // "pixels 1517 of 16384"
    std::string Count() const;
    // "calculation cancelled", "calculation stopped by an error", "some jobs failed"
    std::string Reason() const;
    // "incomplete (calculation cancelled): pixels 1517 of 16384"
    std::string Note() const;
};
