// The echo back end ("echo:"): prints each statement as a line of UTF-8 and succeeds, for
// a dry run or for piping into another SQL client.
#pragma once

#include <cstdio>
#include <memory>

#include "native/sql/backend.hpp"

namespace tabload::native::sql {

// A connection that prints to `out`; it flushes at each "commit" and at its end. A text
// that any SQL database would read as two statements is refused, as the others do.
std::unique_ptr<Backend> openEcho(std::FILE* out, TextEncoding encoding);

}  // namespace tabload::native::sql
