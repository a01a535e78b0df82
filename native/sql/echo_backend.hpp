// The echo back end ("echo:"): prints each statement as a line of UTF-8 and succeeds, for
// a dry run or for piping into another SQL client.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "native/sql/backend.hpp"

namespace tabload::native::sql {

inline constexpr std::int32_t ERR_ECHO_WRITE = 30005;  // the echo output could not be written

// A connection that prints to the request's echoOut; it flushes at each "commit" and at
// its end. A text that any SQL database would read as two statements is refused, as the
// others do. Always opens: returns 0.
std::int32_t openEcho(const OpenRequest& request, std::unique_ptr<Backend>& out, std::string& error);

}  // namespace tabload::native::sql
