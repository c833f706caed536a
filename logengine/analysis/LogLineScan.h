// Copyright (c) Kurmo Rivex developers.
//
// Byte scans for the line tokenizer: the first byte of a small set in a
// NUL-terminated text (or, for line ends, in text the reader ends with a
// "\n"), sixteen bytes at a time where SSE2 is there. They are the
// tokenizer's replacement for strcspn and strchr, whose set-up costs more
// than the scan on fields of a few dozen bytes.
//
// The vector forms load whole aligned 16-byte blocks. Such a block never
// crosses a page, so reading the bytes around the text (before its start,
// after its NUL) cannot fault; those bytes never decide the result. For that
// reason the scans are not instrumented by the address or thread sanitizer:
// lines cut side by side on several threads (PreparedLines.h) lie next to
// each other, and one thread's block may hold bytes of the next line that
// another thread is ending fields in; those bytes never decide the result.
// Pure functions; thread-safe.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define KRVX_NO_ASAN __attribute__((no_sanitize("address", "thread")))
#else
#define KRVX_NO_ASAN
#endif

namespace logscan {

#if defined(__SSE2__)

// Walks the aligned blocks from the one holding p; hits(block) is the bit
// mask of the wanted bytes of a block. The first wanted byte at or after p.
template <class Hits>
KRVX_NO_ASAN inline char* fn_pch_ScanBlocks(char* p, Hits hits) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(p) & 15u;
    const char* block = p - offset;
    uint32_t mask = hits(_mm_load_si128(reinterpret_cast<const __m128i*>(block))) >> offset;
    if (mask != 0) return p + __builtin_ctz(mask);
    for (;;) {
        block += 16;
        mask = hits(_mm_load_si128(reinterpret_cast<const __m128i*>(block)));
        if (mask != 0) return const_cast<char*>(block) + __builtin_ctz(mask);
    }
}

#endif

// The first byte at or after p that is a, b, c or NUL.
KRVX_NO_ASAN inline char* fn_pch_FindAny(char* p, char a, char b, char c) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i vc = _mm_set1_epi8(c);
    const __m128i zero = _mm_setzero_si128();
    return fn_pch_ScanBlocks(p, [=](__m128i x) {
        const __m128i ab = _mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb));
        const __m128i cz = _mm_or_si128(_mm_cmpeq_epi8(x, vc), _mm_cmpeq_epi8(x, zero));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(ab, cz)));
    });
#else
    while (*p != a && *p != b && *p != c && *p != '\0') ++p;
    return p;
#endif
}

// The first "\n" or "\r" at or after p; NUL bytes do not stop it.
// REQUIRES: a "\n" follows p (the log reader keeps one after its data).
KRVX_NO_ASAN inline char* fn_pch_FindLineEnd(char* p) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    return fn_pch_ScanBlocks(p, [=](__m128i x) {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr))));
    });
#else
    while (*p != '\n' && *p != '\r') ++p;
    return p;
#endif
}

// The first byte at or after p whose unsigned value is 0x20 or below (a
// blank, a control byte or the NUL).
KRVX_NO_ASAN inline char* fn_pch_FindBlankOrControl(char* p) {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(0x20);
    return fn_pch_ScanBlocks(p, [=](__m128i x) {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, blank), x)));
    });
#else
    while (static_cast<unsigned char>(*p) > 0x20) ++p;
    return p;
#endif
}

inline bool fn_b_IsLineEndOrNul(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// Passes the line ends and NULs from q on, up to end, and adds to lines the
// lines they end: "\n", "\r\n" and a lone "\r" end one each, a NUL none.
// first is the byte at q as the file had it (the tokenizer may have cut a
// field there). A "\n" follows the data at end.
inline char* fn_pch_PassLineEnds(char* q, char* end, char first, int64_t& lines) {
    if (q >= end || !fn_b_IsLineEndOrNul(first)) return q;  // mostly: a line starts at q
    char c = first;
    int64_t ended = 0;  // in a register: the bytes read could alias lines
    while (q < end && fn_b_IsLineEndOrNul(c)) {
        const char next = q[1];
        ended += c == '\n' || (c == '\r' && next != '\n');
        ++q;
        c = next;
    }
    lines += ended;
    return q;
}

}  // namespace logscan
