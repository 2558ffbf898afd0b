/*
 * Keeps strings in a vector behind int indexes; new items are taken by value and moved in.
 */
#pragma once
// An ordered list of byte strings; an index outside it raises EListError.
#include <cstddef>
#include <string>
#include <vector>

class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<std::string> items) : items_(items) {}

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const std::string& operator[](int index) const;
    std::string& operator[](int index);
    void Add(std::string item) { items_.push_back(std::move(item)); }
    void Insert(int index, std::string item);
    void Delete(int index);
    void Clear() { items_.clear(); }

    // Adding, inserting or deleting can invalidate these iterators, so the list must not change
    // inside a range-for over it.
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    // Equal means the same strings in the same order, case included.
    bool operator==(const TStringList&) const = default;

private:
    std::vector<std::string> items_;
};
