// The check of the values a run uses against the range table (params/InputRanges.h), made where the
// run starts whatever the values' source, with what a user needs to find a refused one: the field, the
// value, its range and where it came from. The calculation start and slice creation share it.
#pragma once

#include "params/InputRanges.h"

#include <string>

class CParamBlock;

// A value outside its field's range, with what the user needs to find it.
struct ValueRefusal {
    std::string field;   // the field as a dialog labels it, e.g. "Edge"
    std::string value;   // as stored, e.g. "-12.5"
    std::string range;   // the values it takes, e.g. "a number between 0 and 1"
    std::string source;  // where it came from, e.g. "read from Setup.prm"
    explicit operator bool() const { return !field.empty(); }
    // "Edge is -12.5 (read from Setup.prm), it takes a number between 0 and 1."
    std::string Message() const;
};

// Checks values in the order a user meets them and keeps the first one outside its range. A member of
// the record being read whose line held no number when the record was read is refused with the
// file's text and the source of that file, whatever its stand-in.
class ValueChecker {
public:
    // The record whose members the following checks take; null for values of no record.
    void Reading(const CParamBlock* record) { m_pRecord = record; }
    template <class T>
    void Check(const std::string& field, const NumberRange& range, const T& member, const std::string& source)
    {
        if (!m_refusal && !Unread(field, range, &member, source))
            CheckValue(field, range, double(member), source);
    }
    template <class T>
    void Check(const FieldRange& field, const T& member, const std::string& source)
    {
        Check(field.label, field.range, member, source);
    }
    // A value as it stands (computed, or of no record).
    void CheckValue(const std::string& field, const NumberRange& range, double value, const std::string& source);
    // A value found unusable otherwise (a file it names that holds no such data); the first refusal stays.
    void Refuse(ValueRefusal refusal);
    ValueRefusal Result() const { return m_refusal; }

private:
    // True when the member holds no number read from a file; refused then, with the file it came
    // from (source when the note names none).
    bool Unread(const std::string& field, const NumberRange& range, const void* member, const std::string& source);

    const CParamBlock* m_pRecord = nullptr;
    ValueRefusal m_refusal;
};
