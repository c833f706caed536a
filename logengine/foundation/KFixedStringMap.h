// Copyright (c) Kurmo Rivex developers.
//
// The statistics maps: kfixed_stringmap (text keys) and CPtrMap (integer
// keys). Bucket tables, node blocks (CKPlex) and key texts all come from the
// string arena (FixedStrMapAllocator.h); nothing is taken from the general
// heap per key or node. A key text shorter than kInlineKeyBytes lives in
// its node (key.data points there), so that comparing it reads no other
// memory; callers must not assign to a node's key. Nodes never move while
// they are in the map, so callers may keep pointers to values. A lookup that
// finds a node moves it to the front of its chain. Tables grow through the
// fixed sizes of kHashTableSizes (17, 163, ... 90523, 196613, ...) when an
// insertion finds more entries than buckets. A map whose value type sets
// kTableOnSecondEntry holds its first entry without a table (the node alone,
// in a one-node first block) and takes the table at the second insertion:
// its order is the same as with the table from the start.
//
// The fields are public so that owners and tests can read the table size,
// node blocks and chains; only the map's own operations change them.
//
// Thread-safety: none; the arena is global and unlocked. One thread per
// process uses statistics maps.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/EventLog.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/KContainers.h"
#include "foundation/KPlex.h"
#include "foundation/Prefetch.h"

namespace kmap_detail {

// 33^k modulo 2^32.
constexpr uint32_t fn_dw_PowerOf33(int k) {
    uint32_t p = 1;
    for (int i = 0; i < k; ++i) p *= 33u;
    return p;
}

#if defined(__SSE2__)
// The key hash's powers of 33 as pmaddwd factors: 33^k = high * 2^16 + low
// with both halves signed 16-bit. Lane j of low[0] and high[0] belongs to
// byte j of a 16-byte run (33^(15 - j)), of low[1] and high[1] to byte 8 + j
// (33^(7 - j)), which is also byte j of an 8-byte run.
struct CHashFactors {
    int16_t low[2][8];
    int16_t high[2][8];
};
constexpr CHashFactors fn_x_HashFactors() {
    CHashFactors f{};
    for (int half = 0; half < 2; ++half) {
        for (int j = 0; j < 8; ++j) {
            const uint32_t p = fn_dw_PowerOf33(15 - 8 * half - j);
            const auto low = static_cast<int16_t>(static_cast<uint16_t>(p & 0xFFFFu));
            f.low[half][j] = low;
            f.high[half][j] = static_cast<int16_t>(static_cast<uint16_t>((p - static_cast<uint32_t>(low)) >> 16));
        }
    }
    return f;
}
inline constexpr CHashFactors kHashFactors = fn_x_HashFactors();

// Sum of the eight sign-extended 16-bit bytes of words times the 32-bit
// factors of half, modulo 2^32, in four lanes: pmaddwd's 32-bit sums are
// exact (|byte * half factor| < 2^22), the high halves' sum is shifted into
// place.
inline __m128i fn_x_HashTerms(__m128i words, int half) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHashFactors.low[half]));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHashFactors.high[half]));
    return _mm_add_epi32(_mm_madd_epi16(words, low), _mm_slli_epi32(_mm_madd_epi16(words, high), 16));
}

inline uint32_t fn_dw_SumLanes(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}
#endif

}  // namespace kmap_detail

// The key hash: h = h * 33 + byte over the bytes, each byte taken as signed
// 8-bit, in 32-bit unsigned arithmetic. "" hashes to 0.
constexpr uint32_t fn_dw_HashKey(std::string_view key) {
    const auto byte = [](char c) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))); };
    uint32_t h = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen, then eight bytes at a time: h * 33^n plus the sum of each
    // byte times its power of 33 (the same value modulo 2^32).
    if (!std::is_constant_evaluated()) {
        using namespace kmap_detail;
        for (; i + 16 <= key.size(); i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key.data() + i));
            const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8);  // bytes 0-7, sign-extended
            const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(x, x), 8);
            h = h * fn_dw_PowerOf33(16) + fn_dw_SumLanes(_mm_add_epi32(fn_x_HashTerms(lo, 0), fn_x_HashTerms(hi, 1)));
        }
        if (i + 8 <= key.size()) {
            const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key.data() + i));
            h = h * fn_dw_PowerOf33(8) + fn_dw_SumLanes(fn_x_HashTerms(_mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8), 1));
            i += 8;
        }
    }
#endif
    // Four steps of h * 33 + byte at once (the same value modulo 2^32):
    // the products are independent, so long keys (agents, referrers) do not
    // wait on one multiply per byte.
    for (; i + 4 <= key.size(); i += 4)
        h = h * 1185921u + byte(key[i]) * 35937u + byte(key[i + 1]) * 1089u + byte(key[i + 2]) * 33u + byte(key[i + 3]);
    for (; i < key.size(); ++i) h = h * 33 + byte(key[i]);
    return h;
}

constexpr uint32_t kDefaultHashTableSize = 17;

// The sizes a table grows through: the small ones in steps of about four,
// from 90523 on in steps of about two, so that a map of millions of keys
// keeps chains of about one node.
// clang-format off
inline constexpr uint32_t kHashTableSizes[] = {
    17, 163, 683, 3001, 12007, 48017, 90523, 196613, 393241, 786433, 1572869, 3145739,
    6291469, 12582917, 25165843, 50331653, 100663319, 201326611};
// clang-format on
constexpr uint32_t kMaxHashTableSize = kHashTableSizes[std::size(kHashTableSizes) - 1];

// The table size after a growth from size: 163 up to 37 buckets, 683 up to
// 163, 3001 up to 683, 12007 up to 3001, 48017 up to 12007, 90523 below
// 90523, then the next size of kHashTableSizes above size; size itself at
// kMaxHashTableSize or more.
constexpr uint32_t fn_dw_GrownTableSize(uint32_t size) {
    if (size <= 37) return 163;
    if (size <= 163) return 683;
    if (size <= 683) return 3001;
    if (size <= 3001) return 12007;
    if (size <= 12007) return 48017;
    if (size < 90523) return 90523;
    for (uint32_t next : kHashTableSizes)
        if (next > size) return next;
    return size;
}

// The table sizes above with the multipliers of a division-free x % size
// (exact for every 32-bit x).
struct CTableDivisor {
    uint32_t size;
    uint64_t magic;  // 2^64 / size rounded up
};
constexpr CTableDivisor fn_x_TableDivisor(uint32_t size) { return {size, UINT64_MAX / size + 1}; }
struct CTableDivisors {
    CTableDivisor divisors[std::size(kHashTableSizes)];
    constexpr CTableDivisors() : divisors{} {
        for (size_t i = 0; i < std::size(kHashTableSizes); ++i) divisors[i] = fn_x_TableDivisor(kHashTableSizes[i]);
    }
    constexpr const CTableDivisor* begin() const { return divisors; }
    constexpr const CTableDivisor* end() const { return divisors + std::size(divisors); }
    constexpr const CTableDivisor& operator[](size_t i) const { return divisors[i]; }
};
inline constexpr CTableDivisors kTableDivisors;

// The index of size in kTableDivisors, 0 for another size.
constexpr uint32_t fn_dw_TableDivisorSlot(uint32_t size) {
    for (uint32_t i = 0; i < std::size(kHashTableSizes); ++i)
        if (kHashTableSizes[i] == size) return i;
    return 0;
}

// x % size; slot from fn_dw_TableDivisorSlot(size). A multiply-high for the
// table sizes above, a division for any other size.
inline uint32_t fn_dw_TableMod(uint32_t x, uint32_t size, uint32_t slot) {
    const CTableDivisor& divisor = kTableDivisors[slot];
    if (divisor.size != size) return x % size;
    __extension__ using uint128 = unsigned __int128;
    return static_cast<uint32_t>((static_cast<uint128>(divisor.magic * x) * size) >> 64);
}

// Nodes in the next block carved for a map holding count elements. Most
// maps of a visit-path tree hold one or two nodes: small first blocks keep
// them on few pages.
constexpr int32_t fn_i_NodeBlockSize(uint32_t count) {
    return count < 2 ? 2 : count < 8 ? 6 : count < 32 ? 16 : count < 96 ? 32 : count < 288 ? 96 : count < 864 ? 288 : 864;
}

// Bytes of key text a string map node holds itself, the NUL included: keys
// of up to 27 bytes (addresses, most URLs) take no arena piece of their own.
constexpr size_t kInlineKeyBytes = 28;

namespace kmap_detail {

// True when the n bytes at a and b are equal. Short runs are compared with
// (overlapping) word loads that stay within the n bytes.
inline bool fn_b_SameBytes(const char* a, const char* b, size_t n) {
    const auto load8 = [](const char* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    const auto load4 = [](const char* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    if (n >= 8) {
        if (n > 32) return std::memcmp(a, b, n) == 0;
        uint64_t diff = load8(a + n - 8) ^ load8(b + n - 8);
        for (size_t i = 0; i + 8 < n; i += 8) diff |= load8(a + i) ^ load8(b + i);
        return diff == 0;
    }
    if (n >= 4) return ((load4(a) ^ load4(b)) | (load4(a + n - 4) ^ load4(b + n - 4))) == 0;
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

struct CStringKeyTraits {
    using key_type = CFixedStrMapKeyString;
    using lookup_type = std::string_view;
    // The node's own room for a short key text.
    struct text_type {
        char bytes[kInlineKeyBytes];
    };

    static uint32_t Hash(std::string_view key) { return fn_dw_HashKey(key); }
    // hash % size; slot as for fn_dw_TableMod.
    static uint32_t Bucket(uint32_t hash, const key_type&, uint32_t size, uint32_t slot) {
        return fn_dw_TableMod(hash, size, slot);
    }
    static uint32_t Bucket(uint32_t hash, std::string_view, uint32_t size, uint32_t slot) {
        return fn_dw_TableMod(hash, size, slot);
    }
    // A node without text never matches.
    static bool Match(uint32_t nodeHash, const key_type& nodeKey, uint32_t hash, std::string_view key) {
        return nodeHash == hash && nodeKey.data != nullptr && nodeKey.length == static_cast<int64_t>(key.size()) &&
               fn_b_SameBytes(nodeKey.data, key.data(), key.size());
    }
    // A short text goes into the node, a longer one into the arena; a view
    // whose data() is NULL leaves the key without text.
    template <class Node>
    static void Store(Node& node, std::string_view key) {
        if (key.data() != nullptr && key.size() < kInlineKeyBytes) {
            std::memcpy(node.text.bytes, key.data(), key.size());
            node.text.bytes[key.size()] = '\0';
            node.key.data = node.text.bytes;
            node.key.length = static_cast<int64_t>(key.size());
            return;
        }
        node.key.mfn_v_Assign(key);
    }
    // Detaches a text held in the node, so that destroying the key frees
    // only arena texts.
    template <class Node>
    static void Release(Node& node) {
        if (node.key.data == node.text.bytes) {
            node.key.data = nullptr;
            node.key.length = 0;
        }
    }
    static bool HasText(const key_type& key) { return key.data != nullptr; }
    // The node's key as stored (a null view for a key without text).
    static std::string_view View(const key_type& key) { return key.mfn_s_View(); }
    // The key to look up for a node; a key without text is looked up as "".
    static std::string_view LookupOf(const key_type& key) { return key.data ? key.mfn_s_View() : std::string_view(""); }
};

template <class KEY>
struct CIntKeyTraits {
    static_assert(std::is_integral_v<KEY>, "integer keys only");
    using key_type = KEY;
    using lookup_type = KEY;
    using unsigned_type = std::make_unsigned_t<KEY>;
    struct text_type {};  // integer keys need no text

    static uint32_t Hash(KEY key) { return static_cast<uint32_t>(key); }
    static uint32_t Bucket(uint32_t, KEY key, uint32_t size, uint32_t slot) {
        // Wider keys: their low 32 bits, so that no lookup pays a 64-bit
        // division.
        return fn_dw_TableMod(static_cast<uint32_t>(static_cast<unsigned_type>(key)), size, slot);
    }
    static bool Match(uint32_t, KEY nodeKey, uint32_t, KEY key) { return nodeKey == key; }
    template <class Node>
    static void Store(Node& node, KEY key) {
        node.key = key;
    }
    template <class Node>
    static void Release(Node&) {}
    static bool HasText(KEY) { return true; }
    static KEY View(KEY key) { return key; }
    static KEY LookupOf(KEY key) { return key; }
};

// The merge of one value into another when the caller gives no functor: the
// value's own Merge member, or += for numbers.
struct CDefaultMerge {
    template <class V>
    void operator()(V& target, const V& source) const {
        if constexpr (requires { target.Merge(source); })
            target.Merge(source);
        else
            target += source;
    }
};

// The implementation shared by both maps.
template <class Traits, class T>
class CKMapCore {
public:
    using key_type = typename Traits::key_type;
    using lookup_type = typename Traits::lookup_type;

    struct CAssoc {
        CAssoc* next;  // next node of the chain, or next free node
        uint32_t hash;
        [[no_unique_address]] typename Traits::text_type text;  // a short key's text
        key_type key;
        T value;
    };

    explicit CKMapCore(uint32_t initialTableSize = kDefaultHashTableSize)
        : tableSize(initialTableSize), m_dwDivisorSlot(fn_dw_TableDivisorSlot(initialTableSize)) {}
    ~CKMapCore() { RemoveAll(); }
    CKMapCore(const CKMapCore&) = delete;
    CKMapCore& operator=(const CKMapCore&) = delete;
    CKMapCore(CKMapCore&& other) noexcept { mfn_v_Take(other); }
    CKMapCore& operator=(CKMapCore&& other) noexcept {
        if (this != &other) {
            RemoveAll();
            mfn_v_Take(other);
        }
        return *this;
    }

    uint32_t GetCount() const { return count; }
    bool IsEmpty() const { return count == 0; }

    // The value stored under key; a missing key is inserted with a
    // value-initialised T (numbers 0). May grow the table first. Throws
    // CKException when the key or a block does not fit in an arena block,
    // std::bad_alloc when memory runs out.
    T& operator[](lookup_type key) { return mfn_x_FindOrInsert(key, Traits::Hash(key)); }
    // Same as operator[]; inserted tells whether key was missing. One lookup
    // for callers that act on a first sight.
    T& mfn_x_FindOrInsert(lookup_type key, bool& inserted) {
        const uint32_t hash = Traits::Hash(key);
        inserted = false;
        if (CAssoc* node = mfn_p_Find(key, hash)) return node->value;
        inserted = true;
        return mfn_x_Insert(key, hash);
    }

    // Same as operator[] for a caller that already has hash (Traits::Hash
    // of key, e.g. fn_dw_HashKey), so that a key looked up in several maps
    // is hashed once; the node of the value in the second form.
    T& mfn_x_FindOrInsertHashed(lookup_type key, uint32_t hash) { return mfn_p_FindOrInsertAssoc(key, hash)->value; }
    CAssoc* mfn_p_FindOrInsertAssoc(lookup_type key, uint32_t hash) {
        if (CAssoc* node = mfn_p_Find(key, hash)) return node;
        return mfn_p_Insert(key, hash);
    }
    CAssoc* mfn_p_FindOrInsertAssoc(lookup_type key) { return mfn_p_FindOrInsertAssoc(key, Traits::Hash(key)); }

    // A load of many keys (fn_v_ReadStatList) without waiting for each
    // key's bucket: mfn_p_NewUnlinked gives the node a missing key would
    // get, not linked yet, and starts loading its bucket; the caller fills
    // its value, then mfn_x_LinkUnlinked (same key) links it where
    // operator[] would have put it, the nodes being linked in the order
    // they were made, each before the next is made unless the table was
    // sized for all of them first (mfn_v_SizeForEntries). A key met before
    // keeps its node, which takes the new value. mfn_v_DropUnlinked gives
    // back a node whose value could not be filled. For maps that take their
    // table late, none: operator[] then.
    static constexpr bool fn_b_LoadsUnlinked() { return !fn_b_TableOnSecondEntry(); }
    CAssoc* mfn_p_NewUnlinked(lookup_type key) {
        const uint32_t hash = Traits::Hash(key);
        if (!table) InitHashTable(tableSize);
        fn_v_Prefetch(&table[mfn_dw_Bucket(hash, key)]);
        return mfn_p_NewKeyedNode(key, hash);
    }
    T& mfn_x_LinkUnlinked(CAssoc* node, lookup_type key) {
        // Found as a lookup finds it (moved to the front of its chain).
        if (CAssoc* found = mfn_p_Find(key, node->hash)) {
            found->value = node->value;
            mfn_v_FreeAssoc(node);
            return found->value;
        }
        // A new key: the table grows when an insertion would have grown it
        // (the count of the nodes before this one above the bucket count).
        if (count - 1 > tableSize) GrowHashTable();
        CAssoc** head = &table[mfn_dw_Bucket(node->hash, key)];
        node->next = *head;
        *head = node;
        return node->value;
    }
    void mfn_v_DropUnlinked(CAssoc* node) { mfn_v_FreeAssoc(node); }
    // As mfn_p_NewUnlinked without loading the bucket: for a node linked
    // only after the table is sized for every entry (mfn_v_SizeForEntries).
    CAssoc* mfn_p_NewHeld(lookup_type key) { return mfn_p_NewKeyedNode(key, Traits::Hash(key)); }
    // Grows the table at once to the size that insertions would have grown
    // it to by the time the map holds entries (nothing when it is that
    // large already), relinking the linked nodes as a growth does, and
    // makes it when there is none. Nodes linked afterwards, up to that
    // count, grow it no further.
    void mfn_v_SizeForEntries(uint32_t entries) {
        uint32_t size = tableSize;
        while (entries > size + 1) {
            const uint32_t grown = fn_dw_GrownTableSize(size);
            if (grown == size) break;
            size = grown;
        }
        if (!table)
            InitHashTable(size);
        else if (size != tableSize)
            mfn_v_Rehash(size);
    }

    // Starts loading what a lookup of key (hash as above) reads first: the
    // chain head of its bucket, or with node the first node of the chain
    // (which waits for the head). Changes nothing. Lookups of several maps
    // prefetched together wait for their cache misses at once.
    void mfn_v_Prefetch(lookup_type key, uint32_t hash, bool node) const {
        if (!table) return;
        CAssoc* const* head = &table[mfn_dw_Bucket(hash, key)];
        if (!node) {
            fn_v_Prefetch(head);
        } else if (const CAssoc* first = *head) {
            fn_v_Prefetch(first);
            fn_v_Prefetch(&first->key);
        }
    }

    // The node of key or NULL; hash always receives the key's hash. A found
    // node moves to the front of its chain.
    CAssoc* GetAssocAt(lookup_type key, uint32_t& hash) {
        hash = Traits::Hash(key);
        return mfn_p_Find(key, hash);
    }

    // The node of key or NULL, leaving the chain's order as it is (the
    // order of a later walk over the map does not change).
    const CAssoc* mfn_p_Peek(lookup_type key) const {
        const uint32_t hash = Traits::Hash(key);
        if (!table) return mfn_p_SingleOf(key, hash);
        for (const CAssoc* node = table[mfn_dw_Bucket(hash, key)]; node; node = node->next)
            if (Traits::Match(node->hash, node->key, hash, key)) return node;
        return nullptr;
    }

    // Unlinks the entry, destroys its value and key and keeps the node for
    // the next insertion. Removing the last entry empties the map as
    // RemoveAll does. False when key is absent.
    bool RemoveKey(lookup_type key) {
        const uint32_t hash = Traits::Hash(key);
        if (!table) {
            CAssoc* single = mfn_p_SingleOf(key, hash);
            if (!single) return false;
            mfn_v_FreeAssoc(single);
            RemoveAll();
            return true;
        }
        CAssoc** link = &table[mfn_dw_Bucket(hash, key)];
        for (CAssoc* node = *link; node; link = &node->next, node = node->next) {
            if (!Traits::Match(node->hash, node->key, hash, key)) continue;
            *link = node->next;
            mfn_v_FreeAssoc(node);
            if (count == 0) RemoveAll();
            return true;
        }
        return false;
    }

    // Replaces any table by a zeroed one of size buckets.
    // REQUIRES: the map holds no element. Throws CKException when size is 0
    // ("invalid parameter") or too large for an arena block.
    void InitHashTable(uint32_t size) {
        if (size == 0) KTHROW_SERIOUS("invalid parameter");
        CAssoc** fresh = mfn_p_NewTable(size);
        CFixedStrMapAllocator::free(table);
        table = fresh;
        mfn_v_SetTableSize(size);
    }

    // A node off the free list (carving a block when it is empty) with an
    // empty key and a value-initialised value; count + 1. The caller links it.
    CAssoc* NewAssoc() {
        // Here rather than at class scope, so that a value type may hold a
        // map of its own type (CAssoc is complete only where it is used).
        static_assert(alignof(CAssoc) <= 8, "arena pieces are 8-byte aligned");
        if (!freeList) {
            // A map that takes its table late carves its first two nodes
            // one block each: one entry leaves no room unused.
            const int32_t nodes = fn_b_TableOnSecondEntry() && count < 2 ? 1 : fn_i_NodeBlockSize(count);
            CKPlex* block = CKPlex::Create(blocks, static_cast<uint32_t>(nodes), sizeof(CAssoc));
            CAssoc* first = static_cast<CAssoc*>(block->data());
            for (int32_t i = nodes - 1; i >= 0; --i) {  // handed out in address order
                first[i].next = freeList;
                freeList = &first[i];
            }
        }
        CAssoc* node = freeList;
        ::new (static_cast<void*>(&node->key)) key_type();
        try {
            ::new (static_cast<void*>(&node->value)) T();
        } catch (...) {
            std::destroy_at(&node->key);
            throw;
        }
        freeList = node->next;
        node->next = nullptr;
        node->hash = 0;
        ++count;
        return node;
    }

    // Relinks every node into a table of the next size; nothing at
    // kMaxHashTableSize buckets or more. Chain order is not kept.
    void GrowHashTable() {
        const uint32_t newSize = fn_dw_GrownTableSize(tableSize);
        if (newSize == tableSize) return;
        if (!table) {
            mfn_v_SetTableSize(newSize);
            return;
        }
        mfn_v_Rehash(newSize);
    }
    // Relinks every node into a table of newSize buckets, old buckets in
    // order, each chain from its head. REQUIRES: table is not NULL.
    void mfn_v_Rehash(uint32_t newSize) {
        CAssoc** fresh = mfn_p_NewTable(newSize);
        const uint32_t newSlot = fn_dw_TableDivisorSlot(newSize);
        for (uint32_t b = 0; b < tableSize; ++b) {
            for (CAssoc* node = table[b]; node;) {
                CAssoc* next = node->next;
                CAssoc*& head = fresh[Traits::Bucket(node->hash, node->key, newSize, newSlot)];
                node->next = head;
                head = node;
                node = next;
            }
        }
        CFixedStrMapAllocator::free(table);
        table = fresh;
        mfn_v_SetTableSize(newSize);
    }

    // Destroys every element (value, then key) and returns the table and all
    // node blocks to the arena. The table size is kept.
    void RemoveAll() {
        if (table) {
            // Nothing to destroy in maps of plain keys and values (the
            // per-visit counted sets): the blocks go back without a walk.
            if constexpr (!std::is_trivially_destructible_v<T> || !std::is_trivially_destructible_v<key_type>)
                mfn_v_ForEachAssocAnyOrder([](CAssoc* node) { mfn_v_DestroyNode(node); });
        } else if (CAssoc* single = mfn_p_Single()) {
            mfn_v_DestroyNode(single);
        }
        mfn_v_RemoveDestroyed();
    }

    // RemoveAll in two steps, for threads: every node (as
    // mfn_v_ForEachAssocAnyOrder hands them out) given once to
    // mfn_v_DestroyElement, on any threads, then mfn_v_RemoveDestroyed,
    // which returns the table and the node blocks. In between the map is
    // neither read nor changed.
    static void mfn_v_DestroyElement(CAssoc* node) { mfn_v_DestroyNode(node); }
    void mfn_v_RemoveDestroyed() {
        if (table) {
            CAssoc** old = table;
            table = nullptr;
            CFixedStrMapAllocator::free(old);
        }
        count = 0;
        freeList = nullptr;
        m_nGivenBack = 0;
        CKPlex* chain = blocks;
        blocks = nullptr;
        CKPlex::FreeDataChain(chain);
    }

    // Destroys every element as RemoveAll does but keeps the table and the
    // node blocks for the next insertions, so that a map emptied and
    // refilled often (a visit's counted set) takes no arena memory again.
    void mfn_v_EmptyKeepingMemory() {
        if (CAssoc* single = mfn_p_Single()) mfn_v_FreeAssoc(single);
        for (uint32_t b = 0; count && b < tableSize; ++b) {
            for (CAssoc* node = table[b]; node;) {
                CAssoc* next = node->next;
                mfn_v_FreeAssoc(node);
                node = next;
            }
            table[b] = nullptr;
        }
    }

    // kBeforeStartPosition when the map holds elements, else NULL.
    POSITION GetStartPosition() const { return count ? kBeforeStartPosition : nullptr; }

    // Hands out the node at position and moves position to the next node of
    // its chain, or the head of the next non-empty bucket, or NULL. Order:
    // bucket index, then chain. A NULL position gives a NULL node.
    void GetNextAssoc(POSITION& position, CAssoc*& node) { node = mfn_p_Next(position); }
    void GetNextAssoc(POSITION& position, const CAssoc*& node) const { node = mfn_p_Next(position); }
    void GetNextAssoc(POSITION& position, T*& value) {
        CAssoc* node = mfn_p_Next(position);
        value = node ? &node->value : nullptr;
    }

    // Calls fn(node) for every node in an unspecified order (the nodes'
    // address order when it can, which spares the table and the chains'
    // scattered reads); fn may not add or remove entries. For walks whose
    // result does not depend on the order.
    template <class F>
    void mfn_v_ForEachAssocAnyOrder(F&& fn) {
        if (m_nGivenBack == 0)
            mfn_v_ForEachCarvedNode(fn);
        else
            mfn_v_ForEachAssoc(fn);
    }
    template <class F>
    void mfn_v_ForEachAssocAnyOrder(F&& fn) const {
        if (m_nGivenBack == 0)
            mfn_v_ForEachCarvedNode([&fn](CAssoc* node) { fn(static_cast<const CAssoc*>(node)); });
        else
            mfn_v_ForEachAssoc(fn);
    }
    // Part part of parts of that walk: the parts' walks, on any threads at
    // the same time, call fn(node) once for every node. fn may not add or
    // remove entries, nor change a node's link (it may destroy the node's
    // key and value: mfn_v_DestroyElement).
    template <class F>
    void mfn_v_ForEachAssocInPart(size_t part, size_t parts, F&& fn) {
        if (m_nGivenBack == 0) {
            // Every parts-th block, from the part-th.
            size_t index = 0;
            for (CKPlex* block = blocks; block; block = block->pNext, ++index)
                if (index % parts == part) mfn_v_ForEachNodeOfBlock(block, fn);
            return;
        }
        const auto bucketAt = [this, parts](size_t at) {
            return static_cast<uint32_t>(static_cast<uint64_t>(tableSize) * at / parts);
        };
        mfn_b_AnyAssocInBuckets(bucketAt(part), bucketAt(part + 1), [&fn](const CAssoc* node) {
            fn(const_cast<CAssoc*>(node));
            return false;
        });
    }

    // Calls fn(node) for every node in the order of GetNextAssoc; fn may
    // not add or remove entries. Faster than the position walk, which finds
    // the next bucket from each chain's last node.
    template <class F>
    void mfn_v_ForEachAssoc(F&& fn) {
        if (CAssoc* single = mfn_p_Single()) fn(single);
        for (uint32_t b = 0; count && table && b < tableSize; ++b) {
            mfn_v_PrefetchChain(b + kPrefetchBuckets);
            for (CAssoc* node = table[b]; node;) {
                CAssoc* next = node->next;
                fn(node);
                node = next;
            }
        }
    }
    template <class F>
    void mfn_v_ForEachAssoc(F&& fn) const {
        mfn_v_ForEachAssocInBuckets(0, tableSize, fn);
    }
    // True when pred(node) holds for a node, taken in the order of that
    // walk; the walk stops at the first.
    template <class F>
    bool mfn_b_AnyAssoc(F&& pred) const {
        return mfn_b_AnyAssocInBuckets(0, tableSize, pred);
    }
    // The part of that walk over buckets [from, to) (a map without a table
    // has its one entry in the part from bucket 0): walks of consecutive
    // ranges, one after the other, are the whole walk.
    template <class F>
    void mfn_v_ForEachAssocInBuckets(uint32_t from, uint32_t to, F&& fn) const {
        mfn_b_AnyAssocInBuckets(from, to, [&fn](const CAssoc* node) {
            fn(node);
            return false;
        });
    }
    // The any-walk over buckets [from, to).
    template <class F>
    bool mfn_b_AnyAssocInBuckets(uint32_t from, uint32_t to, F&& pred) const {
        if (from == 0) {
            if (const CAssoc* single = mfn_p_Single()) return pred(single);
        }
        for (uint32_t b = from; count && table && b < to && b < tableSize; ++b) {
            mfn_v_PrefetchChain(b + kPrefetchBuckets);
            for (const CAssoc* node = table[b]; node; node = node->next)
                if (pred(node)) return true;
        }
        return false;
    }

    // Empties this map, takes the source's table size and inserts a copy of
    // every source entry (same keys, also keys without text, same values).
    // REQUIRES: T is copy-assignable.
    void Copy(const CKMapCore& source) {
        if (&source == this) return;
        RemoveAll();
        mfn_v_SetTableSize(source.tableSize);
        for (POSITION pos = source.GetStartPosition(); pos;) {
            const CAssoc* from = source.mfn_p_Next(pos);
            mfn_x_Insert(Traits::View(from->key), from->hash) = from->value;
        }
    }

    // For every source entry in iteration order: lookup or insert of its key
    // here (a key without text as ""), then mergeValue(target, source value).
    // REQUIRES: source is not this map.
    template <class F>
    void Merge(const CKMapCore& source, F mergeValue) {
        for (POSITION pos = source.GetStartPosition(); pos;) {
            const CAssoc* from = source.mfn_p_Next(pos);
            const lookup_type key = Traits::LookupOf(from->key);
            const uint32_t hash = Traits::HasText(from->key) ? from->hash : Traits::Hash(key);
            mergeValue(mfn_x_FindOrInsert(key, hash), from->value);
        }
    }
    void Merge(const CKMapCore& source) { Merge(source, CDefaultMerge()); }

    // clang-format off
    CAssoc** table = nullptr;   // tableSize chain heads; NULL while empty
    uint32_t tableSize;         // buckets of the table (kept when emptied)
    uint32_t count = 0;         // elements
    CAssoc* freeList = nullptr; // carved nodes not in use
    CKPlex* blocks = nullptr;   // node blocks carved so far
    // clang-format on

private:
    uint32_t m_nGivenBack = 0;  // nodes put back on the free list since the map was last emptied
    uint32_t m_dwDivisorSlot;   // fn_dw_TableDivisorSlot(tableSize)

    // True when T asks for its table at the second insertion.
    static constexpr bool fn_b_TableOnSecondEntry() {
        if constexpr (requires { T::kTableOnSecondEntry; })
            return T::kTableOnSecondEntry;
        else
            return false;
    }
    // The one entry of such a map while it has no table (the only node of
    // its first block), else NULL.
    CAssoc* mfn_p_Single() const {
        if constexpr (fn_b_TableOnSecondEntry()) {
            if (!table && count == 1) return static_cast<CAssoc*>(blocks->data());
        }
        return nullptr;
    }
    // That entry when it has key (hash as Traits::Hash gives it), else NULL.
    CAssoc* mfn_p_SingleOf(lookup_type key, uint32_t hash) const {
        CAssoc* single = mfn_p_Single();
        return single && Traits::Match(single->hash, single->key, hash, key) ? single : nullptr;
    }

    static void mfn_v_DestroyNode(CAssoc* node) {
        std::destroy_at(&node->value);
        Traits::Release(*node);
        std::destroy_at(&node->key);
    }

    // Calls fn(node) for the nodes in use block by block, in address order,
    // without reading the table. REQUIRES: no node was given back since the
    // map was last emptied; the nodes in use are then all the carved ones
    // but the free list, which is the unused tail of the newest block.
    template <class F>
    void mfn_v_ForEachCarvedNode(F&& fn) const {
        for (CKPlex* block = blocks; block; block = block->pNext) mfn_v_ForEachNodeOfBlock(block, fn);
    }
    // The nodes in use of one of the map's blocks, in address order.
    // REQUIRES: as mfn_v_ForEachCarvedNode.
    template <class F>
    void mfn_v_ForEachNodeOfBlock(CKPlex* block, F& fn) const {
        CAssoc* node = static_cast<CAssoc*>(block->data());
        const uint32_t bytes = CFixedStrMapAllocator::mfn_n_PieceBytes(block) - sizeof(CKPlex);
        CAssoc* const end = block == blocks && freeList ? freeList : node + bytes / sizeof(CAssoc);
        for (; node != end; ++node) {
            fn_v_Prefetch(node + 2);
            fn(node);
        }
    }

    // Walks start loading the first node of the chain this many buckets
    // ahead, so that the misses of neighbouring chains overlap.
    static constexpr uint32_t kPrefetchBuckets = 4;
    // REQUIRES: table is not NULL.
    void mfn_v_PrefetchChain(uint32_t b) const {
        if (b >= tableSize) return;
        if (const CAssoc* node = table[b]) {
            fn_v_Prefetch(node);
            fn_v_Prefetch(&node->value);
        }
    }

    void mfn_v_SetTableSize(uint32_t size) {
        tableSize = size;
        m_dwDivisorSlot = fn_dw_TableDivisorSlot(size);
    }

    template <class K>
    uint32_t mfn_dw_Bucket(uint32_t hash, const K& key) const {
        return Traits::Bucket(hash, key, tableSize, m_dwDivisorSlot);
    }

    void mfn_v_Take(CKMapCore& other) noexcept {
        table = other.table;
        tableSize = other.tableSize;
        m_dwDivisorSlot = other.m_dwDivisorSlot;
        count = other.count;
        freeList = other.freeList;
        blocks = other.blocks;
        m_nGivenBack = other.m_nGivenBack;
        other.table = nullptr;
        other.count = 0;
        other.freeList = nullptr;
        other.blocks = nullptr;
        other.m_nGivenBack = 0;
    }

    static CAssoc** mfn_p_NewTable(uint32_t size) {
        void* memory = CFixedStrMapAllocator::mfn_p_AllocTable(size, sizeof(CAssoc*));
        std::memset(memory, 0, static_cast<size_t>(size) * sizeof(CAssoc*));
        return static_cast<CAssoc**>(memory);
    }

    CAssoc* mfn_p_Find(lookup_type key, uint32_t hash) {
        if (!table) return mfn_p_SingleOf(key, hash);
        CAssoc** head = &table[mfn_dw_Bucket(hash, key)];
        CAssoc* previous = nullptr;
        for (CAssoc* node = *head; node; previous = node, node = node->next) {
            if (!Traits::Match(node->hash, node->key, hash, key)) continue;
            if (previous) {  // move to front
                previous->next = node->next;
                node->next = *head;
                *head = node;
            }
            return node;
        }
        return nullptr;
    }

    T& mfn_x_FindOrInsert(lookup_type key, uint32_t hash) {
        if (CAssoc* node = mfn_p_Find(key, hash)) return node->value;
        return mfn_x_Insert(key, hash);
    }

    T& mfn_x_Insert(lookup_type key, uint32_t hash) { return mfn_p_Insert(key, hash)->value; }

    // Links a new node for key without looking it up.
    CAssoc* mfn_p_Insert(lookup_type key, uint32_t hash) {
        const bool first = fn_b_TableOnSecondEntry() && !table && count == 0;
        if (CAssoc* single = mfn_p_Single()) {
            InitHashTable(tableSize);
            table[mfn_dw_Bucket(single->hash, single->key)] = single;
        } else if (!table && !first) {
            InitHashTable(tableSize);
        } else if (table && count > tableSize) {
            GrowHashTable();
        }
        CAssoc* node = nullptr;
        try {
            node = mfn_p_NewKeyedNode(key, hash);
        } catch (...) {
            if (first) RemoveAll();
            throw;
        }
        if (first) return node;
        CAssoc*& head = table[mfn_dw_Bucket(hash, key)];
        node->next = head;
        head = node;
        return node;
    }

    // A node off the free list with hash and key stored (NewAssoc); given
    // back when the key cannot be stored.
    CAssoc* mfn_p_NewKeyedNode(lookup_type key, uint32_t hash) {
        CAssoc* node = NewAssoc();
        node->hash = hash;
        try {
            Traits::Store(*node, key);
        } catch (...) {
            mfn_v_FreeAssoc(node);
            throw;
        }
        return node;
    }

    void mfn_v_FreeAssoc(CAssoc* node) {
        mfn_v_DestroyNode(node);
        node->next = freeList;
        freeList = node;
        --count;
        ++m_nGivenBack;
    }

    CAssoc* mfn_p_Next(POSITION& position) const {
        CAssoc* node = nullptr;
        if (position == kBeforeStartPosition) {
            node = mfn_p_Single();
            for (uint32_t b = 0; table && b < tableSize && !node; ++b) node = table[b];
        } else {
            node = static_cast<CAssoc*>(position);
        }
        if (!node) {
            position = nullptr;
            return nullptr;
        }
        CAssoc* next = node->next;
        for (uint32_t b = mfn_dw_Bucket(node->hash, node->key) + 1; !next && table && b < tableSize; ++b)
            next = table[b];
        position = next;
        return node;
    }
};

}  // namespace kmap_detail

// The string-keyed map. ARG is the argument type of SetAt. A NULL key text
// is looked up as "", which is a key like any other (hash 0).
template <class T, class ARG = const T&>
class kfixed_stringmap : public kmap_detail::CKMapCore<kmap_detail::CStringKeyTraits, T> {
    using Base = kmap_detail::CKMapCore<kmap_detail::CStringKeyTraits, T>;
    static std::string_view fn_s_Key(const char* key) { return key ? std::string_view(key) : std::string_view(""); }

public:
    using typename Base::CAssoc;
    kfixed_stringmap() = default;
    explicit kfixed_stringmap(uint32_t initialTableSize) : Base(initialTableSize) {}

    // Views must hold no NUL byte.
    using Base::operator[];
    using Base::GetAssocAt;
    using Base::RemoveKey;
    T& operator[](const char* key) { return Base::operator[](fn_s_Key(key)); }
    CAssoc* GetAssocAt(const char* key, uint32_t& hash) { return Base::GetAssocAt(fn_s_Key(key), hash); }
    bool RemoveKey(const char* key) { return Base::RemoveKey(fn_s_Key(key)); }
    void SetAt(std::string_view key, ARG value) { Base::operator[](key) = value; }
    void SetAt(const char* key, ARG value) { Base::operator[](fn_s_Key(key)) = value; }
};

// The integer-keyed map: the stored hash is the key truncated to 32 bits and
// the bucket is that hash mod table size. The store's instances use 32-bit keys
// (node: next, hash, key, value).
template <class KEY, class ARG_KEY, class T, class ARG = const T&>
class CPtrMap : public kmap_detail::CKMapCore<kmap_detail::CIntKeyTraits<KEY>, T> {
    using Base = kmap_detail::CKMapCore<kmap_detail::CIntKeyTraits<KEY>, T>;

public:
    using typename Base::CAssoc;
    CPtrMap() = default;
    explicit CPtrMap(uint32_t initialTableSize) : Base(initialTableSize) {}

    void SetAt(ARG_KEY key, ARG value) { Base::operator[](key) = value; }
};
