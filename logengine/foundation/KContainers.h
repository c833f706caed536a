// Copyright (c) Kurmo Rivex developers.
//
// The engine's names for the standard containers, and the iteration
// position shared by its own maps (KFixedStringMap.h).
//
// kvector is std::vector. khash_map is std::unordered_map whose default
// constructor asks for 8 buckets with a maximum load factor of 1 (the
// library may round the bucket count up to its next prime). Both add nothing
// else. Thread-safety as the standard containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

template <class T>
using kvector = std::vector<T>;

template <class K, class V, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class khash_map : public std::unordered_map<K, V, Hash, KeyEqual> {
    using Base = std::unordered_map<K, V, Hash, KeyEqual>;

public:
    static constexpr std::size_t kInitialBuckets = 8;

    khash_map() : Base(kInitialBuckets) { this->max_load_factor(1.0f); }
    using Base::Base;
};

// An iteration position of kfixed_stringmap and CPtrMap: a node pointer,
// NULL for the end, kBeforeStartPosition for the place before the first
// element.
using POSITION = void*;
inline const POSITION kBeforeStartPosition = reinterpret_cast<POSITION>(static_cast<std::intptr_t>(-1));
