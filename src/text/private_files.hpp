// Creating a file that only its owner may read and write. Each face links its own
// implementation: the file may hold a secret (the FTP transfer script holds a password).
#pragma once

#include <cstdio>

namespace tabload {

// Creates or empties `path` for reading and writing in binary mode, with owner-only
// access where the platform has such rights; null when it cannot be created. Where the
// platform has symbolic links, a link in its place is refused, not followed.
std::FILE* openPrivateFile(const char* path);

}  // namespace tabload
