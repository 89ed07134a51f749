/*
 * Moves numbers between edit fields and record members and keeps refused texts by control ID. A
 * save either stores the number and drops the held text, or holds the text beside the member's
 * unchanged value. A later load compares that value with the member to choose what to show.
 */
#include "params/dialogs/HeldNumberTexts.h"

#include "params/ParamBlock.h"
#include "platform/Format.h"

#include <cstring>
#include <type_traits>

namespace {

template <class T>
uint32_t Bits(T value)
{
    // Held keeps 32 bits for int and float alike, so a wider type must not compile.
    static_assert(sizeof(T) == sizeof(uint32_t));
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

template <class T>
void CHeldNumberTexts::Hold(int id, const std::string& text, T value)
{
    m_Texts[id] = {text, Bits(value)};
}

template <class T>
void CHeldNumberTexts::ExchangeNumber(CDataExchange* pDX, const CKVDialog::NumberField& field, T& value,
                                      CParamBlock* record)
{
    CWnd* edit = pDX->PrepareEditCtrl(field.id);
    const auto held = m_Texts.find(field.id);
    if (!pDX->m_bSaveAndValidate) {
        // With 5 in the member and "abc" held, loading shows "abc" again. If the program has set 7
        // since, "7" is shown and the held text is dropped below. Comparing bits also lets a NaN
        // match itself.
        if (held != m_Texts.end() && held->second.bits == Bits(value))
            edit->SetWindowText(held->second.text);
        else if constexpr (std::is_same_v<T, float>)
            edit->SetWindowText(Format("%.*g", 6, double(value)));
        else
            edit->SetWindowText(std::to_string(value));
        if (held != m_Texts.end() && held->second.bits != Bits(value))
            m_Texts.erase(held);
        return;
    }
    const std::string text = edit->GetWindowText();
    // A true result means the text was refused, so the member is left untouched.
    if (CheckNumberField(pDX->m_pDlgWnd, field.id, field.range)) {
        Hold(field.id, text, value);
        return;
    }
    // The text is one number in the range: it reads as such.
    if constexpr (std::is_same_v<T, float>) {
        ReadFloatText(text, value, true);
    } else {
        int64_t v = 0;
        ReadIntegerText(text, v, true);
        value = T(v);
    }
    // The iterator from the start is still valid, as m_Texts has not changed on this path.
    if (held != m_Texts.end())
        m_Texts.erase(held);
    // The note is found by address, so value must refer to the record's own member, not to a copy.
    if (record)
        record->ForgetUnread(&value);
}

void CHeldNumberTexts::Exchange(CDataExchange* pDX, const CKVDialog::NumberField& field, int& value, CParamBlock* record)
{
    ExchangeNumber(pDX, field, value, record);
}

void CHeldNumberTexts::Exchange(CDataExchange* pDX, const CKVDialog::NumberField& field, float& value,
                                CParamBlock* record)
{
    ExchangeNumber(pDX, field, value, record);
}

void CHeldNumberTexts::HoldUnread(int id, const CParamBlock& record, const void* member, int value)
{
    if (const std::string* text = record.UnreadText(member))
        Hold(id, *text, value);
}

void CHeldNumberTexts::HoldUnread(int id, const CParamBlock& record, const void* member, float value)
{
    if (const std::string* text = record.UnreadText(member))
        Hold(id, *text, value);
}

void CHeldNumberTexts::TakeRecordText(int id, const std::string& text, const std::string& source)
{
    m_RecordTexts[id] = {text, source};
}

const std::string* CHeldNumberTexts::RecordSource(int id, const std::string& text) const
{
    const auto record = m_RecordTexts.find(id);
    // Typing the original text again brings the source back, since only the texts are compared.
    // The pointer refers to the map's own string.
    return record != m_RecordTexts.end() && record->second.first == text ? &record->second.second : nullptr;
}
