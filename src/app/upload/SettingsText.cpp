/*
 * Reads and edits an INI text line by line, keeping each line's own ending so that untouched lines
 * come out byte for byte. Both public functions strip a leading byte-order mark, split the text
 * into lines and go through one shared walk, which decides what counts as a key of [upload], so
 * reading and editing agree on it. Reading collects the values into a map; editing builds a new
 * list of lines, remembers where additions belong and joins everything at the end.
 */
#include "app/upload/SettingsText.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "platform/CodePage.h"

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

struct TLine {
    std::string Text;   // without its end
    std::string End;    // "\n", "\r\n", or "" for a last line without one
};

std::vector<TLine> Lines(std::string_view text) {
    std::vector<TLine> lines;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // substr takes npos as the whole rest, but npos + 1 would wrap to 0 and the loop would
        // never end, so the last line removes the full size. "a\nb" gives two lines; "a\n" gives
        // one, with no empty line after it.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (newline == std::string_view::npos) {
            lines.push_back({std::string(line), ""});
        } else if (line.ends_with('\r')) {
            lines.push_back({std::string(line.substr(0, line.size() - 1)), "\r\n"});
        } else {
            lines.push_back({std::string(line), "\n"});
        }
    }
    return lines;
}

std::string_view WithoutMark(std::string_view text) {
    if (text.starts_with(ByteOrderMark)) text.remove_prefix(ByteOrderMark.size());
    return text;
}

// A section's header: whether it opens [upload]; none for any other line.
std::optional<bool> OpensUpload(const std::string& line) {
    const std::string_view trimmed = TrimControlView(line);
    if (!trimmed.starts_with('[')) return std::nullopt;
    // The match is exact, case included: "[Upload]" yields false and so closes an open section
    // like any other header.
    return trimmed == "[upload]";
}

// The key a line sets; none for a comment, a blank line or a line without "=".
std::optional<std::string> KeyOf(const std::string& line) {
    const std::string_view trimmed = TrimControlView(line);
    const size_t equals = line.find('=');
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#' || equals == std::string::npos) return std::nullopt;
    return TrimControl(std::string_view(line).substr(0, equals));
}

// Walks the lines, telling `visit` for each whether it lies in [upload].
template <class Visit>
void EachLine(const std::vector<TLine>& lines, Visit visit) {
    bool inUpload = false;
    for (const TLine& line : lines) {
        const std::optional<bool> opens = OpensUpload(line.Text);
        if (opens) inUpload = *opens;
        visit(line, inUpload && !opens ? KeyOf(line.Text) : std::nullopt, opens.value_or(false));
    }
}

}   // namespace

TSettingsValues UploadSectionValues(const std::string& text) {
    TSettingsValues values;
    EachLine(Lines(WithoutMark(text)), [&](const TLine& line, const std::optional<std::string>& key, bool) {
        if (key) values[*key] = line.Text.substr(line.Text.find('=') + 1);
    });
    return values;
}

std::string WithUploadValues(const std::string& text, const TSettingsChanges& changes) {
    const std::vector<TLine> lines = Lines(WithoutMark(text));
    const std::string end = lines.empty() || lines[0].End.empty() ? "\n" : lines[0].End;
    const auto changeOf = [&changes](const std::string& key) {
        return std::find_if(changes.begin(), changes.end(), [&key](const auto& change) { return change.first == key; });
    };
    std::vector<TLine> result;
    std::optional<size_t> addAt;   // after the section's last key
    std::set<std::string> written;
    EachLine(lines, [&](const TLine& line, const std::optional<std::string>& key, bool opensUpload) {
        const auto change = key ? changeOf(*key) : changes.end();
        // A key without a change keeps its line. A changed key is written once, since insert
        // succeeds only the first time; a removal matches neither branch, which drops the line.
        if (change == changes.end()) {
            result.push_back(line);
        } else if (change->second && written.insert(*key).second) {
            result.push_back({*key + "=" + *change->second, line.End});
        }
        // Counted in result, not in the input, so dropped lines do not shift it: "[upload]", "a=1"
        // and a blank line give 2, and additions land before the blank.
        if (key || opensUpload) addAt = result.size();
    });
    if (!addAt) {
        if (!result.empty() && result.back().End.empty()) result.back().End = end;
        result.push_back({"[upload]", end});
        addAt = result.size();
    }
    std::vector<TLine> added;
    for (const auto& [key, value] : changes)
        if (value && !written.contains(key)) added.push_back({key + "=" + *value, end});
    // A text ending in "host=a" without a newline would otherwise run into the added key as
    // "host=aport=21".
    if (!added.empty() && *addAt > 0 && result[*addAt - 1].End.empty()) result[*addAt - 1].End = end;
    result.insert(result.begin() + static_cast<std::ptrdiff_t>(*addAt), added.begin(), added.end());
    std::string edited(text.starts_with(ByteOrderMark) ? ByteOrderMark : "");
    for (const TLine& line : result) edited += line.Text + line.End;
    return edited;
}
