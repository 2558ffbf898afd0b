// The step under way as the status line and the failure texts name it.
#include <gtest/gtest.h>

#include "app/upload/StepText.h"

TEST(StepText, NamesTheStepAndTheProtocolOnlyWhenEncrypted) {
    TUploadFacts facts;
    facts.Host = "ftp.example.invalid";
    facts.Port = 2121;
    facts.RemoteDirectory = "/incoming";
    const struct {
        TUploadStep step;
        const char* text;
        const char* phrase;
    } cases[] = {{TUploadStep::Connecting, "正在连接 ftp.example.invalid:2121", "连接 ftp.example.invalid:2121"},
                 {TUploadStep::Securing, "正在与服务器建立加密连接", "与服务器建立加密连接"},
                 {TUploadStep::ChangingDirectory, "正在切换到目录 /incoming", "切换到目录“/incoming”"},
                 {TUploadStep::Uploading, "正在上传 数据ljk.txt", "上传文件"}};
    for (const auto& c : cases) {
        facts.Step = c.step;
        EXPECT_EQ(StepText(facts, "数据ljk.txt"), c.text);
        EXPECT_EQ(StepPhrase(facts), c.phrase);
    }
    EXPECT_EQ(EncryptionNote("TLS 1.3"), "，已加密 (TLS 1.3)");
    EXPECT_EQ(EncryptionNote(""), "");
}

// The address a name's connect tries, beside the name; IPv6 text in brackets
// before its port.
TEST(StepText, NamesTheAddressTriedAndBracketsIPv6) {
    TUploadFacts facts;
    facts.Host = "dual-stack.example";
    facts.Port = 21;
    EXPECT_EQ(StepText(facts, ""), "正在连接 dual-stack.example:21");
    facts.Address = "2001:db8::21";
    EXPECT_EQ(StepText(facts, ""), "正在连接 dual-stack.example:21（地址 2001:db8::21）");
    facts.Step = TUploadStep::AwaitingGreeting;
    EXPECT_EQ(StepText(facts, ""), "已连接 dual-stack.example:21（地址 2001:db8::21），正在等待服务器的欢迎信息");
    for (const char* host : {"2001:db8::21", "[2001:db8::21]"}) {
        facts.Host = host;
        facts.Step = TUploadStep::Connecting;
        EXPECT_EQ(StepText(facts, ""), "正在连接 [2001:db8::21]:21") << host;
    }
    EXPECT_EQ(EndpointText("::1", 2121), "[::1]:2121");
    EXPECT_EQ(EndpointText("127.0.0.1", 2121), "127.0.0.1:2121");
    EXPECT_EQ(FamilyName("::1"), "IPv6");
    EXPECT_EQ(FamilyName("127.0.0.1"), "IPv4");
}
