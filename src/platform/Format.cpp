#include "platform/Format.h"

#include "platform/Exception.h"

namespace {

[[noreturn]] void RaiseBadFormat(std::string_view templ) {
    std::string message = "Format '";
    message.append(templ);
    message.append("' invalid or incompatible with argument");
    throw EConvertError(std::move(message));
}

}   // namespace

std::string Format(std::string_view templ, std::initializer_list<FormatArg> args) {
    std::string result;
    result.reserve(templ.size() + 32);
    auto next = args.begin();
    for (size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] != '%') {
            result.push_back(templ[i]);
            continue;
        }
        // Steps onto the letter after the percent sign; a template ending in a lone "%" has none
        // and is refused before it is read.
        if (++i == templ.size()) RaiseBadFormat(templ);
        const char kind = templ[i];
        if (kind == '%') {
            result.push_back('%');
        } else if (kind == 's' && next != args.end() && std::holds_alternative<std::string_view>(*next)) {
            result.append(std::get<std::string_view>(*next++));
        } else if (kind == 'd' && next != args.end() && std::holds_alternative<std::int64_t>(*next)) {
            result.append(std::to_string(std::get<std::int64_t>(*next++)));
        } else {
            RaiseBadFormat(templ);
        }
    }
    return result;
}
