// The byte maps of the register conversion over whole blocks: every byte of a block goes
// through a 256-entry table, with no test per byte. Line ends (CR, LF) and the record
// letters pass both maps unchanged, so a block can be mapped before its lines are found.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tabload {

// Maps `count` bytes of host text at `data` in place into register bytes; returns how many
// of them the register set cannot hold (8-bit bytes other than the seven letters of the
// umlaut table; they pass unchanged).
std::size_t mapOutboundBlock(char* data, std::size_t count);

// Maps `count` register bytes at `data` in place into host text.
void mapInboundBlock(char* data, std::size_t count);

// Where the first byte that the register set cannot hold lies in register bytes
// `data[0, count)` made by mapOutboundBlock; `count` when there is none.
std::size_t firstUnheld(const char* data, std::size_t count);

// The LF bytes of a piece of text.
struct LineFeeds {
    std::uint64_t all = 0;   // every LF
    std::uint64_t bare = 0;  // the LFs that no CR comes right before (none before the first byte)
};

// Counts the LF bytes in `data[0, count)`.
LineFeeds countLineFeeds(const char* data, std::size_t count);

}  // namespace tabload
