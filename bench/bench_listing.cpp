// Parsing a large Unix listing against a plain split of its lines into their
// blank-separated columns, in alternating rounds of the same run: what the
// parser costs next to the least any listing reader has to do.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/IdFTPList.h"
#include "platform/StringList.h"

#include "measure.h"

namespace {

constexpr int LineCount = 1'000'000;
constexpr int Rounds = 7;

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
        std::snprintf(line, sizeof line, "%s %3d %-8s %-8s %12d %s %2d %s file %d.txt%s", mode, 1 + i % 4, "owner",
                      "staff", i * 7, months[i % 12], 1 + i % 28, when, i, target);
        lines.Add(line);
    }
    return lines;
}

double Seconds(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The straightforward split: one std::string per blank-separated column.
std::size_t SplitColumns(const TStringList& lines) {
    std::size_t total = 0;
    std::vector<std::string> columns;
    for (const std::string& line : lines) {
        columns.clear();
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t start = line.find_first_not_of(' ', at);
            if (start == std::string::npos) break;
            at = std::min(line.find(' ', start), line.size());
            columns.emplace_back(line, start, at - start);
        }
        total += columns.size();
    }
    return total;
}

}   // namespace

int main() {
    const TStringList lines = UnixListing();
    TIdFTPListItems items;
    volatile std::size_t sink = 0;
    std::vector<double> ratios;
    for (int round = 0; round < Rounds; ++round) {
        const double split = Seconds([&] { sink = sink + SplitColumns(lines); });
        items.Clear();   // freeing the last round's entries is not parsing
        const double parse = Seconds([&] { items.LoadListing(lines); });
        ratios.push_back(split / parse);
    }
    if (items.Count() != LineCount) {
        std::fprintf(stderr, "listing loaded %d of %d entries\n", items.Count(), LineCount);
        return 1;
    }
    std::printf("ListingParse: %.3f (target >= 0.25)\n", Median(ratios));
    return 0;
}
