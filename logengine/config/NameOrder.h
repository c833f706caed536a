// Copyright (c) Kurmo Rivex developers.
//
// The order of the projects of the data root and of the profiles of a
// project: by name without case, equal names in the order they came. A
// load sorts by it, and an addition or a rename puts the item at its place,
// so the order shown is the order of the next start. Not thread-safe.
#pragma once

#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

#include "foundation/KContainers.h"

inline bool fn_b_NameLess(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

// Moves list[from] to its place by name among the others (after those of
// an equal name) and returns its new index; an item already in place stays.
// name(item) gives an item's name. REQUIRES: from < list.size().
template <class T, class Name>
size_t fn_n_MoveToNamePlace(kvector<std::unique_ptr<T>>& list, size_t from, Name name) {
    const auto less = [&name](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
        return fn_b_NameLess(name(*a), name(*b));
    };
    const bool afterPrevious = from == 0 || !less(list[from], list[from - 1]);
    const bool beforeNext = from + 1 >= list.size() || !less(list[from + 1], list[from]);
    if (afterPrevious && beforeNext) return from;
    std::unique_ptr<T> item = std::move(list[from]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
    const auto at = std::upper_bound(list.begin(), list.end(), item, less);
    const size_t index = static_cast<size_t>(at - list.begin());
    list.insert(at, std::move(item));
    return index;
}
