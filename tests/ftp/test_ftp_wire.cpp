// The PORT and PASV address formats and the command-argument check.
#include <gtest/gtest.h>

#include "ftp/IdFTP.h"

// The port goes out as two decimal bytes, high then low: 5001 is 19 * 256 + 137, so it ends in
// "19,137". Port 255 checks that a zero high byte is still written.
TEST(FtpWire, PortArgumentSplitsAddressAndPort) {
    struct Case {
        std::string ip;
        std::int32_t port;
        std::string argument;
    };
    for (const Case& c : std::vector<Case>{{"127.0.0.1", 1025, "127,0,0,1,4,1"},
                                           {"192.168.1.20", 5001, "192,168,1,20,19,137"},
                                           {"10.0.0.5", 255, "10,0,0,5,0,255"},
                                           {"10.0.0.5", 65535, "10,0,0,5,255,255"}})
        EXPECT_EQ(FormatPortArgument(c.ip, c.port), c.argument) << c.ip << ":" << c.port;
}

// The six numbers count, not the text around them: parentheses, a final dot, "=", blanks or a
// trailing CR make no difference. The last two give the port, as 195 * 256 + 80 = 50000. Leading
// zeros don't mean octal: "010" is read as 10, not 8.
TEST(FtpWire, PassiveReplyWithAndWithoutParentheses) {
    struct Case {
        std::string line;
        std::string address;
        std::int32_t port;
    };
    for (const Case& c : std::vector<Case>{{"Entering Passive Mode (10,0,0,5,4,1)", "10.0.0.5", 1025},
                                           {"Entering Passive Mode (10,0,0,5,4,1).", "10.0.0.5", 1025},
                                           {"Entering Passive Mode 10,0,0,5,4,1", "10.0.0.5", 1025},
                                           {"  Entering Passive Mode 10,0,0,5,4,1 \r", "10.0.0.5", 1025},
                                           {"Entering Passive Mode. 127,0,0,1,195,80", "127.0.0.1", 50000},
                                           {"127,0,0,1,0,21", "127.0.0.1", 21},
                                           {"Entering Passive Mode =10,0,0,5,4,1", "10.0.0.5", 1025},
                                           {"(010,000,0,5,255,255)", "10.0.0.5", 65535}}) {
        TIdDataEndpoint endpoint = ParsePassiveReply(c.line);
        EXPECT_EQ(endpoint.Address, c.address) << c.line;
        EXPECT_EQ(endpoint.Port, c.port) << c.line;
    }
}

// A non-number in fifth place, no numbers and only four numbers must each throw, not yield a
// partial endpoint.
TEST(FtpWire, PassiveReplyWithoutSixNumbersIsRefused) {
    for (std::string line :
         {"Entering Passive Mode (10,0,0,5,x,1)", "Entering Passive Mode", "Entering Passive Mode (10,0,0,5)"})
        EXPECT_THROW(ParsePassiveReply(line), EIdFTPInvalidPassiveReply) << line;
}

// FTP commands end at a line break, so "a\r\nDELE x" would reach the server as two commands.
TEST(FtpWire, LineBreaksAndNulInArgumentsAreRefused) {
    // The explicit length 3 keeps the NUL; built from the bare literal, the string would stop at
    // "a" and pass the check.
    for (std::string bad : {std::string("a\r\nDELE x"), std::string("a\n"), std::string("\r"), std::string("a\0b", 3)})
        EXPECT_THROW(CheckCommandArgument(bad), EIdFTPInvalidArgument);
    for (std::string good : {"", "/", "\xc9\xcf\xb4\xab ljk.txt", "a b\tc"})
        EXPECT_NO_THROW(CheckCommandArgument(good));
}
