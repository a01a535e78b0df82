// The register character set: seven code points of the 7-bit German reference set carry
// German letters. Everything else passes unchanged in both directions.
#pragma once

#include <array>
#include <cstdint>

namespace tabload {

struct UmlautPair {
    unsigned char host;       // the Windows-1252 letter
    unsigned char register_;  // its byte on the register side
};

// The seven pairs, searched in this order.
inline constexpr UmlautPair umlautTable[7] = {
    {0xC4, 0x5B},  // A umlaut, left bracket
    {0xD6, 0x5C},  // O umlaut, backslash
    {0xDC, 0x5D},  // U umlaut, right bracket
    {0xE4, 0x7B},  // a umlaut, left brace
    {0xF6, 0x7C},  // o umlaut, vertical bar
    {0xFC, 0x7D},  // u umlaut, right brace
    {0xDF, 0x7E},  // sharp s, tilde
};

using ByteMap = std::array<unsigned char, 256>;

// Host text to register bytes: the table's letters become their register bytes, NUL a blank.
constexpr ByteMap makeOutboundMap() {
    ByteMap map{};
    for (int i = 0; i < 256; ++i) map[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    for (int i = 6; i >= 0; --i) map[umlautTable[i].host] = umlautTable[i].register_;
    map[0x00] = 0x20;
    return map;
}

// Register bytes to host text: the table's register bytes become their letters; NUL and
// Ctrl-Z become a blank.
constexpr ByteMap makeInboundMap() {
    ByteMap map{};
    for (int i = 0; i < 256; ++i) map[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    for (int i = 6; i >= 0; --i) map[umlautTable[i].register_] = umlautTable[i].host;
    map[0x00] = 0x20;
    map[0x1A] = 0x20;
    return map;
}

inline constexpr ByteMap outboundMap = makeOutboundMap();  // host -> register
inline constexpr ByteMap inboundMap = makeInboundMap();    // register -> host

}  // namespace tabload
