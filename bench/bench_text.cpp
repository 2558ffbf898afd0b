// Text search speed against the C library, measured side by side.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/TextHelpers.h"
#include "platform/CodePage.h"

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work, int repeats) {
    const auto start = TClock::now();
    for (int i = 0; i < repeats; ++i) work();
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// Median of ours/theirs over rounds that alternate the two, so that both
// see the same machine state.
double MedianRatio(const std::function<void()>& ours, const std::function<void()>& theirs,
                   int repeats) {
    std::vector<double> ratios;
    for (int round = 0; round < 31; ++round) {
        const double a = Seconds(ours, repeats);
        const double b = Seconds(theirs, repeats);
        ratios.push_back(a / b);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    return ratios[ratios.size() / 2];
}

double FindInBytesRatio() {
    std::string block(1 << 20, 'a');
    block.back() = '\n';   // a line terminator at the very end: the whole block is read
    const std::string pattern = "\n";
    return MedianRatio(
        [&] {
            int position = FindInBytes(pattern, block.data(), static_cast<std::int32_t>(block.size()));
            benchmark::DoNotOptimize(position);
        },
        [&] {
            const void* hit = std::memchr(block.data(), '\n', block.size());
            benchmark::DoNotOptimize(hit);
        },
        200);
}

// A directory listing with Chinese file names, the pattern on its last line.
std::string GbkListing() {
    const std::string line = Utf8ToAnsi(
        "-rw-r--r--   1 ftp  ftp   20480 Dec 21 09:30 发明专利申请书与权利要求书.txt\r\n", "bench");
    std::string text;
    while (text.size() < (64 << 10)) text += line;
    return text + "226 Transfer complete (专利)\r\n";
}

double FindTextRatio() {
    SetAnsiCodePage("GBK");
    ChooseTextSearch();
    const std::string text = GbkListing();
    const std::string pattern = "complete (";
    return MedianRatio(
        [&] {
            int position = FindText(pattern, text);
            benchmark::DoNotOptimize(position);
        },
        [&] {
            std::size_t position = std::string_view(text).find(pattern);
            benchmark::DoNotOptimize(position);
        },
        2000);
}

}  // namespace

int main() {
    std::printf("FindInBytes: %.2f (target <= 1.5)\n", FindInBytesRatio());
    std::printf("FindText: %.2f (target <= 3)\n", FindTextRatio());
}
