#pragma once
// What a field of the form takes of text typed, pasted or dropped into it,
// alike in both windows: one line without control characters, at most
// LongestFieldText UTF-16 units (as both toolkits count a field's length),
// typed through the input method its content wants. All texts UTF-8.
#include <string>
#include <string_view>

// The input method a field asks for when it takes the focus: pinyin where
// Chinese text is typed, Latin input for the numbers, dates and the patent
// number, where pinyin would take a digit for the choice of a candidate.
enum class TFieldInputMethod { Pinyin, Latin };

// That of field `n` (1 to 22).
TFieldInputMethod FieldInputMethod(int n);

// `text` as one line: each line break (CR LF, CR, LF, U+0085, U+2028,
// U+2029) one space, as single-line fields of a desktop take a paste of
// several lines; every other control character (C0 and DEL) dropped.
std::string OneLine(std::string_view text);

struct TFieldInsert {
    std::string Text;   // what goes into the field
    bool Cut = false;   // longer than the field takes: its end was left out
};

// What goes into a field that keeps `kept` UTF-16 units of its text when
// `inserted` replaces the rest (its selection): OneLine(inserted), cut after
// its last whole character that fits within LongestFieldText.
TFieldInsert FieldInsert(std::string_view inserted, int kept);

// The operator's message when an insert into the field named `fieldName` was
// cut.
std::string FieldCutMessage(std::string_view fieldName);
