// Parsing a large Unix listing against only splitting its lines into their
// blank-separated columns, in the same run: what the parser adds on top of
// its column split.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/TextHelpers.h"
#include "ftp/IdFTPList.h"
#include "platform/StringList.h"

namespace {

constexpr int LineCount = 1'000'000;
constexpr int Rounds = 3;

TStringList UnixListing() {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    TStringList lines;
    lines.Add("total 1000000");
    char line[160];
    for (int i = 0; i < LineCount; ++i) {
        const char* mode = i % 10 == 0 ? "drwxr-xr-x" : (i % 25 == 0 ? "lrwxrwxrwx" : "-rw-r--r--");
        const char* when = i % 3 == 0 ? " 2019" : "12:34";
        const char* target = mode[0] == 'l' ? " -> target" : "";
        std::snprintf(line, sizeof line, "%s %3d %-8s %-8s %12d %s %2d %s file %d.txt%s", mode, 1 + i % 4,
                      "owner", "staff", i * 7, months[i % 12], 1 + i % 28, when, i, target);
        lines.Add(line);
    }
    return lines;
}

double Seconds(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The column split that the parser itself is built on, and nothing else.
std::size_t SplitColumns(const TStringList& lines) {
    std::size_t total = 0;
    std::vector<TTextColumn> columns;
    for (const std::string& line : lines) {
        BreakIntoColumns(line, columns, " ");
        total += columns.size();
    }
    return total;
}

} // namespace

int main() {
    const TStringList lines = UnixListing();
    TIdFTPListItems items;
    double split = 1e300, parse = 1e300;
    volatile std::size_t sink = 0;
    for (int round = 0; round < Rounds; ++round) {
        split = std::min(split, Seconds([&] { sink = sink + SplitColumns(lines); }));
        items.Clear();   // freeing the last round's entries is not parsing
        parse = std::min(parse, Seconds([&] { items.LoadListing(lines); }));
    }
    if (items.Count() != LineCount) {
        std::fprintf(stderr, "listing loaded %d of %d entries\n", items.Count(), LineCount);
        return 1;
    }
    std::printf("ListingParse: %.3f (target >= 0.25)\n", split / parse);
    return 0;
}
