// Copyright (c) Kurmo Rivex developers.
//
// CPerDayMap: one item's records of the days of a period, by day index
// (yyyymmdd), kept in day order in one array, its first record in place.
// A period's days arrive in order, so an insert is mostly an append; a
// lookup is a binary search. The interface is the part of
// std::unordered_map the engine uses: find, at, operator[], iteration over
// (day, record) pairs, size, clear; and reserve with mfn_r_Day, which keep
// the array no larger than the days of the period can fill.
// Thread-safety as std::vector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "foundation/KTime.h"

// A day count of a yyyymmdd index (one step from date to date).
inline int64_t fn_i64_DayIdxNumber(int32_t day) {
    return CKTime(day / 10000, day / 100 % 100, day % 100, 12, 0, 0).GetTime() / 86400;
}

// A vector whose first element lives in the object: most items of a period
// of many keys are seen on one day only, and each record of its own on the
// heap cost an allocation and, on fresh heap, a page fault (a million of
// them for a day of a million URLs). Elements stay in order; growth by
// emplace doubles the room, as std::vector's does.
template <class V>
class CInPlaceFirstVector {
public:
    CInPlaceFirstVector() noexcept {}
    CInPlaceFirstVector(const CInPlaceFirstVector& other) {
        mfn_v_Reserve(other.m_nSize);
        std::uninitialized_copy(other.begin(), other.end(), data());
        m_nSize = other.m_nSize;
    }
    CInPlaceFirstVector(CInPlaceFirstVector&& other) noexcept { mfn_v_Take(other); }
    CInPlaceFirstVector& operator=(const CInPlaceFirstVector& other) {
        if (this != &other) {
            CInPlaceFirstVector copy(other);
            mfn_v_Free();
            mfn_v_Take(copy);
        }
        return *this;
    }
    CInPlaceFirstVector& operator=(CInPlaceFirstVector&& other) noexcept {
        if (this != &other) {
            mfn_v_Free();
            mfn_v_Take(other);
        }
        return *this;
    }
    ~CInPlaceFirstVector() { mfn_v_Free(); }

    V* data() { return m_pHeap ? m_pHeap : &m_xFirst; }
    const V* data() const { return m_pHeap ? m_pHeap : &m_xFirst; }
    V* begin() { return data(); }
    V* end() { return data() + m_nSize; }
    const V* begin() const { return data(); }
    const V* end() const { return data() + m_nSize; }
    size_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    V& back() { return data()[m_nSize - 1]; }
    const V& front() const { return data()[0]; }
    size_t capacity() const { return m_pHeap ? m_nCapacity : 1; }
    void clear() {
        std::destroy_n(data(), m_nSize);
        m_nSize = 0;
    }
    void reserve(size_t n) {
        if (n > capacity()) mfn_v_Reserve(n);
    }
    // Inserts V(args...) before at; the new element.
    template <class... A>
    V* emplace(V* at, A&&... args) {
        const size_t index = static_cast<size_t>(at - data());
        if (m_nSize == capacity()) mfn_v_Reserve(std::max<size_t>(1, 2 * m_nSize));
        V* first = data();
        V value(std::forward<A>(args)...);
        if (index == m_nSize) {
            ::new (static_cast<void*>(first + m_nSize)) V(std::move(value));
        } else {
            ::new (static_cast<void*>(first + m_nSize)) V(std::move(first[m_nSize - 1]));
            std::move_backward(first + index, first + m_nSize - 1, first + m_nSize);
            first[index] = std::move(value);
        }
        ++m_nSize;
        return first + index;
    }

private:
    // Room for n > size elements (the first in place while n is 1).
    void mfn_v_Reserve(size_t n) {
        if (n <= 1 && !m_pHeap) return;
        V* heap = std::allocator<V>().allocate(n);
        std::uninitialized_move(begin(), end(), heap);
        const size_t size = m_nSize;
        mfn_v_Free();
        m_pHeap = heap;
        m_nCapacity = n;
        m_nSize = size;
    }
    void mfn_v_Free() {
        clear();
        if (m_pHeap) std::allocator<V>().deallocate(m_pHeap, m_nCapacity);
        m_pHeap = nullptr;
        m_nCapacity = 0;
    }
    // Takes other's elements; other is left empty. REQUIRES: this is empty
    // and holds no heap room.
    void mfn_v_Take(CInPlaceFirstVector& other) noexcept {
        if (other.m_pHeap) {
            m_pHeap = std::exchange(other.m_pHeap, nullptr);
            m_nCapacity = std::exchange(other.m_nCapacity, 0);
        } else if (other.m_nSize) {
            ::new (static_cast<void*>(&m_xFirst)) V(std::move(other.m_xFirst));
            std::destroy_at(&other.m_xFirst);
        }
        m_nSize = std::exchange(other.m_nSize, 0);
    }

    V* m_pHeap = nullptr;  // the elements once more than one fit
    size_t m_nSize = 0;
    size_t m_nCapacity = 0;  // of m_pHeap
    union {
        V m_xFirst;  // the element while there is no heap room
    };
};

template <class TDay>
class CPerDayMap {
public:
    using key_type = int32_t;
    using mapped_type = TDay;
    using value_type = std::pair<int32_t, TDay>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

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
                return m_vDays.emplace(m_vDays.begin() + index, day, TDay())->second;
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

    CInPlaceFirstVector<value_type> m_vDays;  // ascending days
};
