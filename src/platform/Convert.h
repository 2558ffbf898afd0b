#pragma once
// Conversion of decimal text to integers: optional blanks before an optional
// sign and the digits, nothing after. Out of range or not a number: StrToInt
// raises EConvertError ("'x' is not a valid integer value"), the *Def forms
// give the default.
#include <cstdint>
#include <string>
#include <string_view>

std::int32_t StrToInt(std::string_view text);
std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t defaultValue);
bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);
