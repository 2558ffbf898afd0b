#pragma once
// The settings file's text as the INI it is: the values of its section
// [upload], and the same text with some of them changed, everything else
// (comments, other sections, the order, the line ends) as it was.
// Comments are lines starting with ";" or "#".
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using TSettingsValues = std::map<std::string, std::string>;

// The keys of [upload] with their values. Keys lose the blanks around them;
// values keep every byte after "=" (a CR before the line end excepted); a
// key written twice has its last value. A UTF-8 byte-order mark is skipped.
TSettingsValues UploadSectionValues(const std::string& text);

// A key's new value, or none to take the key out.
using TSettingsChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// `text` with the changes made in [upload]: a key's first line gets the new
// value and its later lines go; a key not there yet is added after the
// section's last key (a missing section is added at the end). New lines end
// as the text's first line does.
std::string WithUploadValues(const std::string& text, const TSettingsChanges& changes);
