#pragma once
// The step under way in the operator's words, for the status line and for
// the failure texts. UTF-8 Chinese.
#include <string>

#include "app/upload/UploadFacts.h"

// The status line's text for the step, without the time: "正在连接 h:p".
std::string StepText(const TUploadFacts& facts, const std::string& recordFileName);

// The step as it stands in "…时", what was under way: "连接 h:p", "登录".
std::string StepPhrase(const TUploadFacts& facts);

// What the status line adds while the control connection is encrypted:
// "，已加密 (TLS 1.3)"; empty for an empty protocol name.
std::string EncryptionNote(const std::string& protocolName);
