/*
 * Holds the one cursor and last return code that the whole process shares, both starting at 0.
 */
#include "host/db_state.hpp"

namespace tabload {

std::uint16_t dbCursor = 0;
std::int16_t lastReturnCode = 0;

}  // namespace tabload
