// Process-wide database state shared by the two imports. It is not guarded: the host
// calls one export at a time.
#pragma once

#include <cstdint>

namespace tabload {

extern std::uint16_t dbCursor;       // cursor of the running import, set by dbConnect
extern std::int16_t lastReturnCode;  // return code of the last database operation recorded

// The part of a database return code that counts: its low 16 bits, read as signed.
constexpr std::int16_t returnCodeOf(std::int32_t rc) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(rc) & 0xFFFFu));
}

}  // namespace tabload
