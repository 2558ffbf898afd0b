#pragma once
// printf-like formatting of catalogue templates over typed arguments: "%s"
// takes a text, "%d" an integer, "%%" is a percent sign. Arguments beyond the
// template's placeholders are ignored. Outside text is only ever an argument,
// never the template. A placeholder without an argument of its kind raises
// EConvertError.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

using FormatArg = std::variant<std::string_view, std::int64_t>;

std::string Format(std::string_view templ, std::initializer_list<FormatArg> args);
