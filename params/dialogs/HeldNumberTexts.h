// Number fields of a dialog that works in place on the records: a field stores its value only when its
// text is one number in its range. Any other text (no number, or out of range; as typed, or as a file
// held it) leaves the value as it was and is held, so that loading the field shows it again and the
// dialog refuses it by the field's label on OK, instead of storing 0 or a value no run can use.
#pragma once

#include "params/dialogs/KVDialog.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

class CParamBlock;

class CHeldNumberTexts {
public:
    // Saving stores the text's value, or holds the text; loading shows the held text or the value.
    // A value stored into a member of `record` ends the record's note on it (it is set now).
    void Exchange(CDataExchange* pDX, const CKVDialog::NumberField& field, int& value, CParamBlock* record = nullptr);
    void Exchange(CDataExchange* pDX, const CKVDialog::NumberField& field, float& value, CParamBlock* record = nullptr);
    // Shows the text that `record` noted for `member` (a line that held no number) in the field, while
    // `value` keeps the value it has now.
    void HoldUnread(int id, const CParamBlock& record, const void* member, int value);
    void HoldUnread(int id, const CParamBlock& record, const void* member, float value);
    bool Holds(int id) const { return m_Texts.count(id) != 0; }
    // Where a field's text came from. When the dialog opens, each field shows its record's value,
    // which came from `source` (Setup.prm, a parameter file, a dialog before); any other text the
    // field shows since was typed (or set) in the dialog.
    void TakeRecordText(int id, const std::string& text, const std::string& source);
    // The source of the record's value while the field shows `text` as the record gave it; null
    // when it was typed.
    const std::string* RecordSource(int id, const std::string& text) const;

private:
    // A held text, with the value the field's member had then: a value the program sets since ends it.
    struct Held {
        std::string text;
        uint32_t bits;
    };
    template <class T>
    void ExchangeNumber(CDataExchange* pDX, const CKVDialog::NumberField& field, T& value, CParamBlock* record);
    template <class T>
    void Hold(int id, const std::string& text, T value);

    std::map<int, Held> m_Texts;
    // Per field: the text its record gave it when the dialog opened, and that text's source.
    std::map<int, std::pair<std::string, std::string>> m_RecordTexts;
};
