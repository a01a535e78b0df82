#include "register/convert_maps.hpp"

#include <cstring>

#include "register/convert_lanes.hpp"
#include "register/umlaut_table.hpp"

namespace tabload {

namespace {

// Sixteen bytes at once where the compiler has vectors and the target SSE2; byte by byte
// elsewhere, with the same results.
#if defined(__GNUC__) && defined(__SSE2__)
using Lanes = unsigned char __attribute__((vector_size(16)));  // 16 bytes compared at once
constexpr std::size_t LANES = sizeof(Lanes);

// Sums the lanes of `sum` (each at most 255).
std::uint64_t laneSum(Lanes sum) {
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < LANES; ++k) total += sum[k];
    return total;
}

Lanes splat(unsigned char c) {
    Lanes v;
    for (std::size_t k = 0; k < LANES; ++k) v[k] = c;
    return v;
}
#endif

using lanes::Changes;
using lanes::inboundChanges;
using lanes::outboundChanges;

// Maps `count` bytes at `data` in place through `map`, whose changed bytes are `changes`;
// with `countHigh`, returns the number of bytes of 0x80 and above after the mapping.
// Sixteen bytes at once: every changed byte is found by a compare and replaced through
// its mask, all compares against the bytes as they were.
template <const Changes& changes, const ByteMap& map, bool countHigh>
std::size_t mapBlock(char* data, std::size_t count) {
    auto* d = reinterpret_cast<unsigned char*>(data);
    std::size_t high = 0;
    std::size_t i = 0;
#if defined(__GNUC__) && defined(__SSE2__)
    constexpr std::size_t CHANGED = changes.count;
    Lanes from[CHANGED];
    Lanes to[CHANGED];
    for (std::size_t k = 0; k < CHANGED; ++k) {
        from[k] = splat(changes.from[k]);
        to[k] = splat(changes.to[k]);
    }
    const Lanes topBit = splat(0x80);
    while (count - i >= LANES) {
        Lanes sum = {};
        for (std::size_t r = 0; r < 255 && count - i >= LANES; ++r, i += LANES) {
            Lanes v;
            std::memcpy(&v, d + i, LANES);
            Lanes mapped = v;
#pragma GCC unroll 16
            for (std::size_t k = 0; k < CHANGED; ++k) {
                const Lanes hit = static_cast<Lanes>(v == from[k]);
                mapped = (mapped & ~hit) | (to[k] & hit);
            }
            std::memcpy(d + i, &mapped, LANES);
            if constexpr (countHigh) sum -= static_cast<Lanes>((mapped & topBit) == topBit);
        }
        high += laneSum(sum);
    }
#endif
    for (; i < count; ++i) {
        d[i] = map[d[i]];
        if constexpr (countHigh) high += d[i] >= 0x80;
    }
    return high;
}

}  // namespace

std::size_t mapOutboundBlock(char* data, std::size_t count) {
    return mapBlock<outboundChanges, outboundMap, true>(data, count);
}

void mapInboundBlock(char* data, std::size_t count) { mapBlock<inboundChanges, inboundMap, false>(data, count); }

std::size_t firstUnheld(const char* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80) return i;
    }
    return count;
}

LineFeeds countLineFeeds(const char* data, std::size_t count) {
    LineFeeds feeds;
    if (count == 0) return feeds;
    feeds.all = data[0] == '\n' ? 1 : 0;
    feeds.bare = feeds.all;
    std::size_t i = 1;
#if defined(__GNUC__) && defined(__SSE2__)
    // Each lane compares a byte with LF and the byte before it with CR; a compare gives
    // 0xFF (-1) where it holds, so a lane gains at most 1 a round and is summed after at
    // most 255 rounds.
    const Lanes lf = splat('\n');
    const Lanes cr = splat('\r');
    while (count - i >= LANES) {
        Lanes all = {};
        Lanes bare = {};
        for (std::size_t r = 0; r < 255 && count - i >= LANES; ++r, i += LANES) {
            Lanes a;
            Lanes before;
            std::memcpy(&a, data + i, LANES);
            std::memcpy(&before, data + i - 1, LANES);
            const Lanes isLf = static_cast<Lanes>(a == lf);
            all -= isLf;
            bare -= isLf & static_cast<Lanes>(before != cr);
        }
        feeds.all += laneSum(all);
        feeds.bare += laneSum(bare);
    }
#endif
    for (; i < count; ++i) {
        feeds.all += data[i] == '\n' ? 1 : 0;
        feeds.bare += data[i] == '\n' && data[i - 1] != '\r' ? 1 : 0;
    }
    return feeds;
}

}  // namespace tabload
