// Copyright (c) Kurmo Rivex developers.
//
// CPerDayMap: one item's records of the days of a period, by day index
// (yyyymmdd), kept in day order in one vector. A period's days arrive in
// order, so an insert is mostly an append; a lookup is a binary search.
// The interface is the part of std::unordered_map the engine uses: find,
// at, operator[], iteration over (day, record) pairs, size, clear; and
// reserve with mfn_r_Day, which keep the vector no larger than the days
// of the period can fill.
// Thread-safety as std::vector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/KTime.h"

// A day count of a yyyymmdd index (one step from date to date).
inline int64_t fn_i64_DayIdxNumber(int32_t day) {
    return CKTime(day / 10000, day / 100 % 100, day % 100, 12, 0, 0).GetTime() / 86400;
}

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
    TDay& operator[](int32_t day) { return mfn_r_Day(day, SIZE_MAX); }
    // The same; when the records must grow for a new day, they take room
    // for at most daysToCome more besides it (the later days of the period
    // still to be added), so that an item of every day ends without spare
    // room.
    TDay& mfn_r_Day(int32_t day, size_t daysToCome) {
        const bool last = m_vDays.empty() || m_vDays.back().first < day;
        const iterator at = last ? m_vDays.end() : mfn_it_LowerBound(day);
        if (at != m_vDays.end() && at->first == day) return at->second;
        const size_t size = m_vDays.size();
        if (size == m_vDays.capacity() && daysToCome != SIZE_MAX) {
            const size_t room = mfn_n_Room(day, daysToCome);
            if (room > 2 * size || daysToCome < size) {
                const size_t index = static_cast<size_t>(at - m_vDays.begin());
                m_vDays.reserve(room);
                return m_vDays.emplace(m_vDays.begin() + static_cast<std::ptrdiff_t>(index), day, TDay())->second;
            }
        }
        return m_vDays.emplace(at, day, TDay())->second;
    }
    // Room for n records.
    void reserve(size_t n) { m_vDays.reserve(n); }
    size_t capacity() const { return m_vDays.capacity(); }

private:
    // The records to make room for when the full vector takes day: as many
    // as the item's rate since its first day gives over the days to come
    // (an item of most days then grows in one or two steps instead of a
    // doubling every time, each leaving its old block to the heap), at most
    // four times the size and no more than those days can fill.
    size_t mfn_n_Room(int32_t day, size_t daysToCome) const {
        const size_t size = m_vDays.size();
        const size_t most = size + 1 + daysToCome;
        if (size < 4) return std::min(most, 2 * size);
        const auto span = static_cast<size_t>(
            std::max<int64_t>(fn_i64_DayIdxNumber(day) - fn_i64_DayIdxNumber(m_vDays.front().first) + 1, 1));
        const size_t rate = ((size + 1) * daysToCome + span - 1) / span;
        return std::min({most, 4 * size, size + 1 + rate});
    }
    iterator mfn_it_LowerBound(int32_t day) {
        return std::lower_bound(m_vDays.begin(), m_vDays.end(), day,
                                [](const value_type& entry, int32_t key) { return entry.first < key; });
    }

    std::vector<value_type> m_vDays;  // ascending days
};
