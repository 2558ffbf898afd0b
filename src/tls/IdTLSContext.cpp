#include "tls/IdTLSContext.h"

#include "core/IdResourceStrings.h"
#include "platform/Format.h"

EIdTLSClearText::EIdTLSClearText(std::string clearText)
    : EIdTLSError(Format(RSTLSClearText, {clearText})),
      clearText_(std::move(clearText)) {}
