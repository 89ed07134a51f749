/*
 * Puts into words how far a run came and why it ended early, for showing next to a partial result.
 */
#include "params/ResultPart.h"

#include "platform/Format.h"

std::string ResultPart::Count() const
{
    // The casts match %lld, as int64_t is not long long on every platform.
    return Format("%s %lld of %lld", unit.c_str(), (long long)done, (long long)total);
}

std::string ResultPart::Reason() const
{
    switch (end) {
    case Cancelled: return "calculation cancelled";
    case Failed: return "calculation stopped by an error";
    case JobsFailed: return "some jobs failed";
    default: return "calculation not complete";
    }
}

std::string ResultPart::Note() const { return "incomplete (" + Reason() + "): " + Count(); }
