/*
 * Holds a server reply as a numeric code, the same code as text, and its text lines. Parsing
 * resets all three, then sets the code through SetTextCode so that both forms agree.
 */
#include "connection/IdRFCReply.h"

#include "platform/CodePage.h"
#include "platform/Convert.h"

void TIdRFCReply::SetNumericCode(std::int32_t value) {
    numericCode_ = value;
    // Zero or a negative value leaves the text code as it was.
    if (value > 0) {
        textCode_ = std::to_string(value);
    }
}

void TIdRFCReply::SetTextCode(std::string value) {
    textCode_ = std::move(value);
    // Text that is no number gives 0; empty text leaves the number unchanged.
    if (!textCode_.empty()) {
        numericCode_ = StrToIntDef(textCode_, 0);
    }
}

void TIdRFCReply::ResetReply() {
    numericCode_ = 0;
    text_.Clear();
    textCode_.clear();
}

void TIdRFCReply::ParseReplyLines(const TStringList& lines) {
    ResetReply();
    if (lines.Empty()) {
        return;
    }
    // "220-x" and "220 x" both carry the code 220; "2200 x" carries 2200.
    std::string code = TrimControl(std::string_view(lines[0]).substr(0, 4));
    if (code.size() == 4 && code[3] == '-') {
        code.resize(3);
    }
    SetTextCode(std::move(code));
    for (const std::string& line : lines) {
        // A line of four characters or fewer still adds an empty entry, keeping text_ in step with
        // lines.
        text_.Add(line.size() > 4 ? line.substr(4) : std::string());
    }
}

void TIdRFCReply::CopyReplyFrom(const TIdRFCReply& source) {
    numericCode_ = source.numericCode_;
    text_ = source.text_;
    textCode_ = source.textCode_;
}

void TIdRFCReply::Assign(const TPersistent& source) {
    if (const auto* reply = dynamic_cast<const TIdRFCReply*>(&source)) {
        CopyReplyFrom(*reply);
    } else {
        TPersistent::Assign(source);
    }
}
