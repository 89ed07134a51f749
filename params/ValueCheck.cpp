/*
 * Turns a value outside its range into the texts a user is shown. Check in the header asks Unread
 * first and CheckValue only if there is no note. Both, like Refuse, fill the one m_refusal, and
 * its non-empty field marks it as taken.
 */
#include "params/ValueCheck.h"

#include "params/ParamBlock.h"
#include "platform/Format.h"

#include <cmath>
#include <utility>

namespace {

std::string ValueText(double value)
{
    // printf writes a NaN with its sign bit as "-nan".
    return std::isnan(value) ? std::string("nan") : Format("%g", value);
}

}  // namespace

std::string ValueRefusal::Message() const
{
    return field + " is " + value + " (" + source + "), it takes " + range + ".";
}

void ValueChecker::CheckValue(const std::string& field, const NumberRange& range, double value, const std::string& source)
{
    if (m_refusal || range.Contains(value))
        return;
    m_refusal = {field, ValueText(value), RangeText(range), source};
}

void ValueChecker::Refuse(ValueRefusal refusal)
{
    if (!m_refusal)
        m_refusal = std::move(refusal);
}

bool ValueChecker::Unread(const std::string& field, const NumberRange& range, const void* member,
                          const std::string& source)
{
    // Without a record there can be no note, and the value check decides.
    const CParamBlock::UnreadValue* note = m_pRecord ? m_pRecord->FindUnread(member) : nullptr;
    if (!note)
        return false;
    // Overwrites m_refusal without a test, so the caller must have made sure that none is held.
    m_refusal = {field, note->text, RangeText(range), note->source.empty() ? source : note->source};
    return true;
}
