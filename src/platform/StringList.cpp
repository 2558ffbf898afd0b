#include "platform/StringList.h"

#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

[[noreturn]] void RaiseIndexError(int index) {
    throw EListError(Format("List index out of bounds (%d)", {static_cast<std::int64_t>(index)}));
}

}   // namespace

const std::string& TStringList::operator[](int index) const {
    if (index < 0 || index >= Count()) RaiseIndexError(index);
    return items_[static_cast<size_t>(index)];
}

std::string& TStringList::operator[](int index) {
    if (index < 0 || index >= Count()) RaiseIndexError(index);
    return items_[static_cast<size_t>(index)];
}

void TStringList::Insert(int index, std::string item) {
    // Count() itself is accepted and appends: with 3 items, index 3 inserts at the end and 4
    // raises.
    if (index < 0 || index > Count()) RaiseIndexError(index);
    items_.insert(items_.begin() + index, std::move(item));
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) RaiseIndexError(index);
    items_.erase(items_.begin() + index);
}
