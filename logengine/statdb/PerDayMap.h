// Copyright (c) Kurmo Rivex developers.
//
// CPerDayMap: one item's records of the days of a period, by day index
// (yyyymmdd), kept in day order in one vector. A period's days arrive in
// order, so an insert is mostly an append; a lookup is a binary search.
// The interface is the part of std::unordered_map the engine uses: find,
// at, operator[], iteration over (day, record) pairs, size, clear.
// Thread-safety as std::vector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

template <class TDay>
class CPerDayMap {
public:
    using key_type = int32_t;
    using mapped_type = TDay;
    using value_type = std::pair<int32_t, TDay>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return m_vDays.begin(); }
    iterator end() { return m_vDays.end(); }
    const_iterator begin() const { return m_vDays.begin(); }
    const_iterator end() const { return m_vDays.end(); }
    size_t size() const { return m_vDays.size(); }
    bool empty() const { return m_vDays.empty(); }
    void clear() { m_vDays.clear(); }

    iterator find(int32_t day) {
        const iterator at = mfn_it_LowerBound(day);
        return at != m_vDays.end() && at->first == day ? at : m_vDays.end();
    }
    const_iterator find(int32_t day) const { return const_cast<CPerDayMap*>(this)->find(day); }
    const TDay& at(int32_t day) const {
        const const_iterator found = find(day);
        if (found == m_vDays.end()) throw std::out_of_range("CPerDayMap::at");
        return found->second;
    }
    // The day's record, a new default one when the day has none.
    TDay& operator[](int32_t day) {
        if (m_vDays.empty() || m_vDays.back().first < day) return m_vDays.emplace_back(day, TDay()).second;
        const iterator at = mfn_it_LowerBound(day);
        if (at != m_vDays.end() && at->first == day) return at->second;
        return m_vDays.emplace(at, day, TDay())->second;
    }

private:
    iterator mfn_it_LowerBound(int32_t day) {
        return std::lower_bound(m_vDays.begin(), m_vDays.end(), day,
                                [](const value_type& entry, int32_t key) { return entry.first < key; });
    }

    std::vector<value_type> m_vDays;  // ascending days
};
