#pragma once
// One numeric reply of a text protocol: its code as number and as text, and
// the text of its lines without their first four characters.
#include <cstdint>
#include <string>

#include "platform/Component.h"
#include "platform/StringList.h"

class TIdRFCReply : public TPersistent {
public:
    TIdRFCReply() = default;   // empty: code 0, no lines, empty text code

    std::int32_t NumericCode() const { return numericCode_; }
    // A positive value also sets TextCode to its decimal form; 0 or a
    // negative value leaves TextCode as it is.
    void SetNumericCode(std::int32_t value);
    const std::string& TextCode() const { return textCode_; }
    // A non-empty text also sets NumericCode (0 when it is no integer); an
    // empty text leaves NumericCode as it is.
    void SetTextCode(std::string value);
    TStringList& Text() { return text_; }
    const TStringList& Text() const { return text_; }
    void SetText(const TStringList& lines) { text_ = lines; }

    void ResetReply();
    // The code from the first line's first four characters (trimmed, a
    // trailing hyphen dropped); every line from its fifth character on.
    void ParseReplyLines(const TStringList& lines);
    // Takes over the content of `source` (numeric code copied as it is).
    void CopyReplyFrom(const TIdRFCReply& source);
    // From another TIdRFCReply as CopyReplyFrom; anything else is refused.
    void Assign(const TPersistent& source) override;

private:
    std::int32_t numericCode_ = 0;
    TStringList text_;
    std::string textCode_;
};
