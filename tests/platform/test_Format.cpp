/*
 * Checks the filling of %s and %d placeholders from typed arguments and the strict reading of
 * decimal text into integers. Both refuse bad input with EConvertError, except that the Def forms
 * return the caller's default instead. The tables pair input with its exact result, so the edges
 * of the integer ranges and the rejected spellings can be read row by row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/Convert.h"
#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

TEST(Format, FillsPlaceholdersWithTypedArguments) {
    struct Case {
        std::string templ;
        std::vector<FormatArg> args;   // copied into the call below
        std::string expected;
    };
    const std::string outside = "100% %s %d";   // outside text is never a template
    // Inserted text is not scanned again, so the %s and %d within outside survive as written.
    // Surplus arguments are ignored, and %% gives one percent sign.
    const Case cases[] = {
        {"Socket Error # %d\r\n%s",
         {std::int64_t{10061}, "Connection refused."},
         "Socket Error # 10061\r\nConnection refused."},
        {"File \"%s\" not found", {outside}, "File \"100% %s %d\" not found"},
        {"%d%%", {std::int64_t{-5}}, "-5%"},
        {"no placeholders", {"extra", std::int64_t{1}}, "no placeholders"},
        {"%s", {""}, ""},
        {"%d", {std::int64_t{INT64_MIN}}, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        std::string result;
        // Format is given a braced list, whose length is fixed when compiling, so a row with
        // another number of arguments needs its own case here.
        switch (c.args.size()) {
        case 1: result = Format(c.templ, {c.args[0]}); break;
        case 2: result = Format(c.templ, {c.args[0], c.args[1]}); break;
        }
        EXPECT_EQ(result, c.expected) << c.templ;
    }
}

TEST(Format, RefusesPlaceholdersWithoutAnArgumentOfTheirKind) {
    EXPECT_THROW(Format("%s", {}), EConvertError);
    EXPECT_THROW(Format("%s %s", {"one"}), EConvertError);
    EXPECT_THROW(Format("%d", {"text"}), EConvertError);
    EXPECT_THROW(Format("%s", {std::int64_t{1}}), EConvertError);
    EXPECT_THROW(Format("50%", {}), EConvertError);
    EXPECT_THROW(Format("%x", {std::int64_t{1}}), EConvertError);
}

TEST(Convert, DecimalTextToIntegers) {
    struct Case {
        const char* text;
        bool valid;
        std::int32_t value;
    };
    // Leading blanks and one sign directly before the digits are accepted; a tab, trailing blanks,
    // a hex prefix and a value one past the range are not.
    const Case cases[] = {
        {"21", true, 21},
        {"  -42", true, -42},
        {"+7", true, 7},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"12 ", false, 0},
        {"1x", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"- 1", false, 0},
        {"0x10", false, 0},
        {"\t5", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrToIntDef(c.text, -99), c.valid ? c.value : -99) << '"' << c.text << '"';
        if (c.valid) {
            EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
        } else {
            EXPECT_THROW(StrToInt(c.text), EConvertError) << '"' << c.text << '"';
        }
    }
}

TEST(Convert, ErrorNamesTheTextAndWideFormsReachSixtyFourBits) {
    try {
        StrToInt("12a");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'12a' is not a valid integer value");
    }
    EXPECT_EQ(StrToInt64Def("9223372036854775807", 0), INT64_MAX);
    // This is 2 to the power 32: cut to 32 bits it would come back as 0.
    EXPECT_EQ(StrToInt64Def("4294967296", 0), 4294967296LL);
    EXPECT_EQ(StrToInt64Def("9223372036854775808", -1), -1);
}

}   // namespace
