// Text search speed against the C library, measured side by side.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "core/TextHelpers.h"
#include "platform/CodePage.h"

#include "measure.h"

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work, int repeats) {
    const auto start = TClock::now();
    for (int i = 0; i < repeats; ++i) work();
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// Ours against theirs, each timed over `repeats` runs, in alternating rounds.
double MedianRatio(const std::function<void()>& ours, const std::function<void()>& theirs, int repeats) {
    return AlternatingRatio(
        31, [&] { return Seconds(ours, repeats); }, [&] { return Seconds(theirs, repeats); });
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

std::string Gbk(const char* utf8) { return Utf8ToAnsi(utf8, "bench"); }

std::string Repeated(const std::string& piece, std::size_t size) {
    std::string text;
    while (text.size() < size) text += piece;
    return text;
}

// Text as the protocol code meets it: listing lines with simplified and
// traditional Chinese names (traditional characters often have a trail byte
// of ASCII value), paragraphs of Chinese prose sent as one line each, and
// last a 64 KiB paragraph that ends in the pattern. In prose every byte has
// a lead byte's value: a candidate there is judged by walking back over the
// whole run before it.
std::string MixedGbkText() {
    const std::string listing = Gbk("-rw-r--r--   1 ftp  ftp   20480 Dec 21 09:30 发明专利申请书.txt\r\n") +
                                Gbk("-rw-r--r--   1 ftp  ftp    8192 Dec 21 09:31 專利說明書與圖式.txt\r\n");
    const std::string prose = Gbk("本发明公开了一种基于多层网络协议的专利信息采集与上传方法，属于数据处理技术领域。");
    std::string text;
    while (text.size() < (128 << 10)) {
        text += Repeated(listing, 2 << 10);
        text += Repeated(prose, 16 << 10) + "\r\n";
    }
    return text + Repeated(prose, 64 << 10) + Gbk("详见权利要求书。\r\n");
}

double FindTextRatio() {
    SetAnsiCodePage("GBK");
    ChooseTextSearch();
    const std::string text = MixedGbkText();
    const std::string pattern = Gbk("权利要求");
    if (FindText(pattern, text) != static_cast<int>(text.find(pattern)) + 1) {
        std::fprintf(stderr, "FindText missed the pattern\n");
        std::exit(1);
    }
    return MedianRatio(
        [&] {
            int position = FindText(pattern, text);
            benchmark::DoNotOptimize(position);
        },
        [&] {
            std::size_t position = std::string_view(text).find(pattern);
            benchmark::DoNotOptimize(position);
        },
        200);
}

}   // namespace

int main() {
    std::printf("FindInBytes: %.2f (target <= 1.5)\n", FindInBytesRatio());
    std::printf("FindText: %.2f (target <= 3)\n", FindTextRatio());
}
