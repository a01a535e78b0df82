// The changed bytes of the register conversion's byte maps, and sixteen bytes at once for
// its one-record ways: a piece of a line is loaded once, searched for its line feed and
// mapped in the same step. Where the target has no SSE2 the conversions take their
// record-by-record ways alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "register/umlaut_table.hpp"

#if defined(__GNUC__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tabload::lanes {

// The bytes that a map changes, each with what it becomes.
struct Changes {
    unsigned char from[256];  // the changed bytes
    unsigned char to[256];    // what each becomes
    std::size_t count;        // entries used
};

constexpr Changes changesOf(const ByteMap& map) {
    Changes changes{};
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        if (map[byte] == byte) continue;
        changes.from[changes.count] = byte;
        changes.to[changes.count] = map[byte];
        ++changes.count;
    }
    return changes;
}

inline constexpr Changes outboundChanges = changesOf(outboundMap);
inline constexpr Changes inboundChanges = changesOf(inboundMap);

#if defined(__GNUC__) && defined(__SSE2__)
constexpr std::size_t WIDTH = 16;  // bytes of one load

// The index of the lowest set bit of `bits` (not 0).
inline unsigned lowestBit(unsigned bits) { return static_cast<unsigned>(__builtin_ctz(bits)); }

// The changed bytes of a map, split for comparing: a byte x without 0x20 whose partner
// x | 0x20 is changed by the same flip (x ^ image) is found once in v & ~0x20 (only x and its
// partner give x there); every other changed byte is compared as it is.
struct Folded {
    unsigned char paired[128];  // x of each pair
    unsigned char pairFlip[128];
    std::size_t pairs;
    unsigned char single[256];  // the other changed bytes
    unsigned char singleFlip[256];
    std::size_t singles;
};

constexpr Folded foldedOf(const Changes& changes) {
    Folded f{};
    auto flipOf = [&](unsigned char b) -> int {
        for (std::size_t k = 0; k < changes.count; ++k) {
            if (changes.from[k] == b) return changes.from[k] ^ changes.to[k];
        }
        return -1;
    };
    for (std::size_t k = 0; k < changes.count; ++k) {
        const unsigned char b = changes.from[k];
        const int flip = changes.from[k] ^ changes.to[k];
        const auto lower = static_cast<unsigned char>(b & ~0x20);
        const auto upper = static_cast<unsigned char>(b | 0x20);
        if (flipOf(lower) == flip && flipOf(upper) == flip) {
            if (b == lower) {  // the pair is taken once, at its byte without 0x20
                f.paired[f.pairs] = b;
                f.pairFlip[f.pairs] = static_cast<unsigned char>(flip);
                ++f.pairs;
            }
        } else {
            f.single[f.singles] = b;
            f.singleFlip[f.singles] = static_cast<unsigned char>(flip);
            ++f.singles;
        }
    }
    return f;
}

// A byte map for sixteen bytes at once: each changed byte found by a compare (a pair of
// them by one compare, see Folded) and the flips of all compares applied together, since a
// byte equals at most one changed byte.
template <const Changes& changes>
struct LaneMap {
    static constexpr Folded FOLDED = foldedOf(changes);
    __m128i paired[FOLDED.pairs + 1];  // each pair's byte without 0x20, in every lane
    __m128i pairFlip[FOLDED.pairs + 1];
    __m128i single[FOLDED.singles + 1];  // each other changed byte, in every lane
    __m128i singleFlip[FOLDED.singles + 1];
    LaneMap() {
        for (std::size_t k = 0; k < FOLDED.pairs; ++k) {
            paired[k] = _mm_set1_epi8(static_cast<char>(FOLDED.paired[k]));
            pairFlip[k] = _mm_set1_epi8(static_cast<char>(FOLDED.pairFlip[k]));
        }
        for (std::size_t k = 0; k < FOLDED.singles; ++k) {
            single[k] = _mm_set1_epi8(static_cast<char>(FOLDED.single[k]));
            singleFlip[k] = _mm_set1_epi8(static_cast<char>(FOLDED.singleFlip[k]));
        }
    }
    // The sixteen bytes of `v` through the map.
    __m128i operator()(__m128i v) const {
        const __m128i folded = _mm_andnot_si128(_mm_set1_epi8(0x20), v);
        __m128i gathered = _mm_setzero_si128();
#pragma GCC unroll 16
        for (std::size_t k = 0; k < FOLDED.pairs; ++k) {
            gathered = _mm_or_si128(gathered, _mm_and_si128(_mm_cmpeq_epi8(folded, paired[k]), pairFlip[k]));
        }
#pragma GCC unroll 16
        for (std::size_t k = 0; k < FOLDED.singles; ++k) {
            gathered = _mm_or_si128(gathered, _mm_and_si128(_mm_cmpeq_epi8(v, single[k]), singleFlip[k]));
        }
        return _mm_xor_si128(v, gathered);
    }
};

inline __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// One bit a lane: where `v` holds `c`.
inline unsigned where(__m128i v, char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}
// One bit a lane: where `v` holds a byte of 0x80 or above.
inline unsigned high(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

constexpr std::size_t NO_LINE_FEED = ~std::size_t{0};  // copyLine: the LF lies beyond reach

// Copies the line at `line` through `map` to `to`, sixteen bytes at a time, up to its LF;
// returns the LF's offset in the line, or NO_LINE_FEED when fewer than sixteen bytes of the
// `left` bytes at `line` remain to be loaded before it or more than `limit` bytes come before
// it. Up to fifteen bytes after the LF are written to `to` as well. `highs` tells whether a
// byte before the LF is 0x80 or above after the mapping.
template <const Changes& changes>
inline std::size_t copyLine(const char* line, std::size_t left, std::size_t limit, char* to,
                            const LaneMap<changes>& map, bool& highs) {
    if (left < WIDTH) return NO_LINE_FEED;
    const std::size_t last = left - WIDTH < limit ? left - WIDTH : limit;  // the last load's offset
    __m128i before = _mm_setzero_si128();  // the mapped lanes before the LF's, OR-ed together
    for (std::size_t k = 0; k <= last; k += WIDTH) {
        const __m128i v = load(line + k);
        const __m128i mapped = map(v);
        store(to + k, mapped);
        const unsigned feeds = where(v, '\n');
        if (feeds != 0) {
            // The bytes before the LF only.
            highs = (high(before) | (high(mapped) & ((feeds & (0u - feeds)) - 1))) != 0;
            return k + lowestBit(feeds);
        }
        before = _mm_or_si128(before, mapped);
    }
    return NO_LINE_FEED;
}
#endif

}  // namespace tabload::lanes
