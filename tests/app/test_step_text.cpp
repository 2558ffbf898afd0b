// The step under way as the status line and the failure texts name it: what
// each text must carry for the operator to tell the steps apart and to see
// what the step acts on, whatever its wording.
#include <gtest/gtest.h>

#include <set>

#include "app/upload/StepText.h"

namespace {

const TUploadStep Steps[] = {TUploadStep::Connecting,
                             TUploadStep::AwaitingGreeting,
                             TUploadStep::Securing,
                             TUploadStep::SigningIn,
                             TUploadStep::ChangingDirectory,
                             TUploadStep::Uploading,
                             TUploadStep::AwaitingConfirmation,
                             TUploadStep::Verifying};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TUploadFacts Facts() {
    TUploadFacts facts;
    facts.Host = "ftp.example.invalid";
    facts.Port = 2121;
    facts.RemoteDirectory = "/incoming";
    return facts;
}

}   // namespace

// The phrase stands in "…时" (what was under way), the text on its own.
TEST(StepText, EveryStepHasATextAndAPhraseOfItsOwn) {
    TUploadFacts facts = Facts();
    std::set<std::string> texts;
    std::set<std::string> phrases;
    for (const TUploadStep step : Steps) {
        facts.Step = step;
        const std::string text = StepText(facts, "数据ljk.txt");
        const std::string phrase = StepPhrase(facts);
        SCOPED_TRACE(text + " / " + phrase);
        EXPECT_FALSE(text.empty());
        EXPECT_FALSE(phrase.empty());
        EXPECT_FALSE(phrase.starts_with("正在"));
        texts.insert(text);
        phrases.insert(phrase);
    }
    EXPECT_EQ(texts.size(), std::size(Steps));
    EXPECT_EQ(phrases.size(), std::size(Steps));
}

TEST(StepText, NamesWhatTheStepActsOn) {
    TUploadFacts facts = Facts();
    const struct {
        TUploadStep step;
        const char* inText;   // empty: nothing asked of it
        const char* inPhrase;
    } cases[] = {{TUploadStep::Connecting, "ftp.example.invalid:2121", "ftp.example.invalid:2121"},
                 {TUploadStep::AwaitingGreeting, "ftp.example.invalid:2121", ""},
                 {TUploadStep::ChangingDirectory, "/incoming", "/incoming"},
                 {TUploadStep::Uploading, "数据ljk.txt", ""}};
    for (const auto& c : cases) {
        facts.Step = c.step;
        EXPECT_TRUE(Contains(StepText(facts, "数据ljk.txt"), c.inText)) << StepText(facts, "数据ljk.txt");
        EXPECT_TRUE(Contains(StepPhrase(facts), c.inPhrase)) << StepPhrase(facts);
    }
    facts.Step = TUploadStep::Uploading;
    const std::string longName = "一" + std::string(80, 'x') + "尾ljk.txt";
    const std::string shortened = StepText(facts, longName);
    EXPECT_TRUE(Contains(shortened, "一") && Contains(shortened, "尾ljk.txt") && Contains(shortened, "…")) << shortened;
    EXPECT_LT(shortened.size(), longName.size());

    EXPECT_TRUE(Contains(EncryptionNote("TLS 1.3"), "TLS 1.3"));
    EXPECT_EQ(EncryptionNote(""), "");
}

// The address a name's connect tries, beside the name; IPv6 text in brackets
// before its port.
TEST(StepText, NamesTheAddressTriedAndBracketsIPv6) {
    TUploadFacts facts;
    facts.Host = "dual-stack.example";
    facts.Port = 21;
    for (const TUploadStep step : {TUploadStep::Connecting, TUploadStep::AwaitingGreeting}) {
        facts.Step = step;
        facts.Address = "";
        EXPECT_FALSE(Contains(StepText(facts, ""), "地址")) << StepText(facts, "");
        facts.Address = "2001:db8::21";
        EXPECT_TRUE(Contains(StepText(facts, ""), "dual-stack.example:21")) << StepText(facts, "");
        EXPECT_TRUE(Contains(StepText(facts, ""), "2001:db8::21")) << StepText(facts, "");
    }
    facts.Step = TUploadStep::Connecting;
    for (const char* host : {"2001:db8::21", "[2001:db8::21]"}) {
        facts.Host = host;
        const std::string text = StepText(facts, "");
        EXPECT_TRUE(Contains(text, "[2001:db8::21]:21")) << host << ": " << text;
        EXPECT_FALSE(Contains(text, "地址")) << host << ": " << text;   // the host is the address tried
    }
    EXPECT_EQ(EndpointText("::1", 2121), "[::1]:2121");
    EXPECT_EQ(EndpointText("127.0.0.1", 2121), "127.0.0.1:2121");
    EXPECT_EQ(FamilyName("::1"), "IPv6");
    EXPECT_EQ(FamilyName("127.0.0.1"), "IPv4");
}
