// Copyright (c) Kurmo Rivex developers.
//
// The keyed-list form shared by the string maps of the statistics files and
// the maps nested in records: entries as (key, value form) pairs, closed by
// an end entry of the empty key and the form of a freshly constructed value.
// An entry with the empty key is an ordinary entry as long as its hits are
// positive; a reader stops at the first empty key whose hits say "end".
//
// Two rules differ only in the tests:
//   eNested  writes flagged entries (an empty key with hits <= 0 is left out:
//            it would read as the end); the reader stops at an empty key with
//            hits <= 0.
//   eMap     writes flagged entries with hits > 0 and entries without hits
//            that hold other figures (fn_b_IsStoredInMap); the reader stops
//            at an empty key with hits == 0.
//
// Templates only, for any record class with archive operators (or with a
// custom value form). Thread-safety: none.
#pragma once

#include <string>
#include <string_view>

#include "foundation/KArchive.h"
#include "foundation/KFixedStringMap.h"

enum class EStatListRule { eNested, eMap };

// The value form by the value's own archive operators.
struct CStoredValueForm {
    template <class T>
    void Write(CKArchive& ar, const T& value) const {
        ar << value;
    }
    template <class T>
    void Read(CKArchive& ar, T& value) const {
        ar >> value;
    }
};

// Whether the eMap rule writes an entry: flagged with hits, or without hits
// but with other figures (a visit's end booked on a day the entry had no
// hit, which no ranking by the reports' fields need reach). An empty key
// without hits would read as the end.
template <class T>
bool fn_b_IsStoredInMap(std::string_view key, const T& value) {
    if (value.mfn_i64_Hits() > 0) return value.mfn_b_IsSaveFlagged();
    return value.mfn_i64_Hits() == 0 && !key.empty() && value.mfn_b_HasFigures();
}

namespace statlist_detail {

// Once a map holds this many entries, the entries read into it are linked
// only at the list's end, into a table grown once for all of them
// (fn_v_ReadStatList): below, growths are cheap and chains mostly cached.
constexpr uint32_t kHoldFromKeys = 65536;

inline bool fn_b_IsEmptyKey(const CFixedStrMapKeyString& key) { return key.data == nullptr || key.length == 0; }

template <class T>
bool fn_b_IsWritten(const CFixedStrMapKeyString& key, const T& value, EStatListRule rule) {
    if (rule == EStatListRule::eMap)
        return fn_b_IsStoredInMap(fn_b_IsEmptyKey(key) ? std::string_view() : key.mfn_s_View(), value);
    if (!value.mfn_b_IsSaveFlagged()) return false;
    return !(fn_b_IsEmptyKey(key) && value.mfn_i64_Hits() <= 0);
}

template <class T>
bool fn_b_IsEnd(const T& value, EStatListRule rule) {
    return rule == EStatListRule::eMap ? value.mfn_i64_Hits() == 0 : value.mfn_i64_Hits() <= 0;
}

}  // namespace statlist_detail

// The entries of fn_v_WriteStatList in map's buckets [from, to) (see
// mfn_v_ForEachAssocInBuckets), without the end entry: the lists of
// consecutive ranges, then fn_v_WriteStatListEnd, are the whole list.
template <class T, class Form = CStoredValueForm>
void fn_v_WriteStatListEntries(CKArchive& ar, const kfixed_stringmap<T>& map, EStatListRule rule, uint32_t from,
                               uint32_t to, const Form& form = {}) {
    map.mfn_v_ForEachAssocInBuckets(from, to, [&](const typename kfixed_stringmap<T>::CAssoc* node) {
        if (!statlist_detail::fn_b_IsWritten(node->key, node->value, rule)) return;
        ar.WriteString(node->key);
        form.Write(ar, node->value);
    });
}
// The end entry of a list.
template <class T, class Form = CStoredValueForm>
void fn_v_WriteStatListEnd(CKArchive& ar, const Form& form = {}) {
    ar << int32_t{0};
    form.Write(ar, T());
}

// Writes the entries that pass rule in iteration order, then the end entry.
template <class T, class Form = CStoredValueForm>
void fn_v_WriteStatList(CKArchive& ar, const kfixed_stringmap<T>& map, EStatListRule rule, const Form& form = {}) {
    fn_v_WriteStatListEntries(ar, map, rule, 0, map.tableSize, form);
    fn_v_WriteStatListEnd<T>(ar, form);
}

// Reads entries into map until the end entry; a key met twice keeps the
// later value. Does not empty map first; returns at once without a file.
// The map is laid out as operator[] in the file's order would lay it out,
// except that once it holds holdFrom entries, the entries that follow
// are held unlinked to the list's end; the table is then grown at once for
// all of them (mfn_v_SizeForEntries) and they are linked in the file's
// order, their buckets and chains fetched ahead: the layout of operator[]
// after that growth, without the growths between.
// Throws CKException on a short read or a damaged string; the entries read
// whole so far stay in map.
template <class T, class Form = CStoredValueForm>
void fn_v_ReadStatList(CKArchive& ar, kfixed_stringmap<T>& map, EStatListRule rule, const Form& form = {},
                       uint32_t holdFrom = statlist_detail::kHoldFromKeys) {
    using CNode = typename kfixed_stringmap<T>::CAssoc;
    std::string key;
    kvector<CNode*> held;
    // Links the held nodes in order, the table first sized for them. What
    // fails there (no memory for the table, or for a value that replaces a
    // key met before) passes, the nodes not linked given back.
    const auto linkHeld = [&] {
        constexpr size_t kBucketAhead = 16;
        constexpr size_t kChainAhead = 8;
        const auto viewOf = [](const CNode* node) { return node->key.mfn_s_View(); };
        size_t i = 0;
        try {
            if (!held.empty()) map.mfn_v_SizeForEntries(map.GetCount());
            for (; i < held.size(); ++i) {
                if (i + kBucketAhead < held.size())
                    map.mfn_v_Prefetch(viewOf(held[i + kBucketAhead]), held[i + kBucketAhead]->hash, false);
                if (i + kChainAhead < held.size())
                    map.mfn_v_Prefetch(viewOf(held[i + kChainAhead]), held[i + kChainAhead]->hash, true);
                map.mfn_x_LinkUnlinked(held[i], viewOf(held[i]));
            }
        } catch (...) {
            for (; i < held.size(); ++i) map.mfn_v_DropUnlinked(held[i]);
            held.clear();
            throw;
        }
        held.clear();
    };
    for (;;) {
        if (!ar.ReadString(key)) {  // no file attached
            linkHeld();
            return;
        }
        if (!key.empty()) {
            // The reader resets the value, so an existing entry is overwritten.
            if constexpr (kfixed_stringmap<T>::fn_b_LoadsUnlinked()) {
                // Held, or linked at once with its bucket fetched while its
                // value is read.
                const bool hold = map.GetCount() >= holdFrom;
                CNode* node =
                    hold ? map.mfn_p_NewHeld(std::string_view(key)) : map.mfn_p_NewUnlinked(std::string_view(key));
                try {
                    if (hold) held.push_back(node);
                    form.Read(ar, node->value);
                } catch (...) {
                    if (!held.empty() && held.back() == node) held.pop_back();
                    map.mfn_v_DropUnlinked(node);
                    linkHeld();  // read whole
                    throw;
                }
                if (!hold) map.mfn_x_LinkUnlinked(node, std::string_view(key));
            } else {
                form.Read(ar, map[std::string_view(key)]);
            }
            continue;
        }
        linkHeld();
        T value;
        form.Read(ar, value);
        if (statlist_detail::fn_b_IsEnd(value, rule)) return;
        map[std::string_view(key)] = value;
    }
}
