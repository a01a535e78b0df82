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

// A byte map as the pairs (byte, byte ^ what it becomes) of its changed bytes, splat
// across the lanes.
template <const Changes& changes>
struct LaneMap {
    __m128i from[changes.count];  // each changed byte in every lane
    __m128i flip[changes.count];  // what turns it into its image, in every lane
    LaneMap() {
        for (std::size_t k = 0; k < changes.count; ++k) {
            from[k] = _mm_set1_epi8(static_cast<char>(changes.from[k]));
            flip[k] = _mm_set1_epi8(static_cast<char>(changes.from[k] ^ changes.to[k]));
        }
    }
    // The sixteen bytes of `v` through the map. A byte equals at most one changed byte, so
    // the flips of all compares can be gathered and applied at once.
    __m128i operator()(__m128i v) const {
        __m128i gathered = _mm_setzero_si128();
#pragma GCC unroll 16
        for (std::size_t k = 0; k < changes.count; ++k) {
            gathered = _mm_or_si128(gathered, _mm_and_si128(_mm_cmpeq_epi8(v, from[k]), flip[k]));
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
#endif

}  // namespace tabload::lanes
