// A directory listing from the server, in the layout its first line suggests
// or in one the input picks, read against a fixed clock. Loading a listing
// raises nothing: a line that cannot be parsed gives no entry.
#include <cstdint>
#include <string_view>

#include "ftp/IdFTPList.h"
#include "platform/DateTime.h"
#include "platform/StringList.h"

namespace {

TStringList Lines(std::string_view text) {
    TStringList lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.Add(std::string(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const TStringList lines = Lines(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    TIdFTPListItems items;
    items.Clock = [] { return EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 0, 0); };
    // Even first bytes let the listing's first line choose, odd ones pick a layout.
    const unsigned choice = data[0];
    if (choice % 2 == 0) {
        items.FormatInUse = lines.Empty() ? flfUnix : items.DetectListFormat(lines[0], choice % 4 == 0);
    } else {
        constexpr TIdFTPListFormat Layouts[] = {flfDos, flfUnix, flfVax, flfNoDetails};
        items.FormatInUse = Layouts[(choice / 2) % 4];
    }
    items.LoadListing(lines);
    return 0;
}
