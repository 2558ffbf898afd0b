/*
 * Turns the step recorded in the upload facts into Chinese text, in two wordings: a full sentence
 * to show while the step runs and a bare phrase to be set into another sentence. Both switch over
 * the same step values, so a new step needs a case in each. A further helper builds the encryption
 * suffix.
 */
#include "app/upload/StepText.h"

#include "core/TextHelpers.h"

namespace {

// Names in the status line stay readable at a glance.
constexpr size_t ShortNameLength = 40;

}   // namespace

std::string StepText(const TUploadFacts& facts, const std::string& recordFileName) {
    switch (facts.Step) {
    case TUploadStep::Connecting: return "正在连接 " + EndpointText(facts) + AddressNote(facts);
    case TUploadStep::AwaitingGreeting:
        return "已连接 " + EndpointText(facts) + AddressNote(facts) + "，正在等待服务器的欢迎信息";
    case TUploadStep::Securing: return "正在与服务器建立加密连接";
    case TUploadStep::SigningIn: return "正在登录";
    case TUploadStep::ChangingDirectory: return "正在切换到目录 " + facts.RemoteDirectory;
    // Only the displayed name is shortened; StepPhrase names no file at all.
    case TUploadStep::Uploading: return "正在上传 " + ShortenedMiddle(recordFileName, ShortNameLength);
    case TUploadStep::AwaitingConfirmation: return "正在等待服务器确认收到文件";
    case TUploadStep::Verifying: return "正在核对服务器保存的文件";
    }
    // Reached only by a step value with no case above; the text is then empty.
    return {};
}

std::string StepPhrase(const TUploadFacts& facts) {
    switch (facts.Step) {
    case TUploadStep::Connecting: return "连接 " + EndpointText(facts) + AddressNote(facts);
    case TUploadStep::AwaitingGreeting: return "等待服务器的欢迎信息";
    case TUploadStep::Securing: return "与服务器建立加密连接";
    case TUploadStep::SigningIn: return "登录";
    case TUploadStep::ChangingDirectory: return "切换到目录" + Quoted(facts.RemoteDirectory);
    case TUploadStep::Uploading: return "上传文件";
    case TUploadStep::AwaitingConfirmation: return "等待服务器确认收到文件";
    case TUploadStep::Verifying: return "核对服务器保存的文件";
    }
    return {};
}

std::string EncryptionNote(const std::string& protocolName) {
    return protocolName.empty() ? "" : "，已加密 (" + protocolName + ")";
}
