// Creating a file that only its owner may read and write. Each face links its own
// implementation: the file may hold a secret (the FTP transfer script holds a password).
#pragma once

#include <cstdio>

namespace tabload {

// Creates or empties `path` for reading and writing in binary mode, with owner-only
// access where the platform has such rights; null when it cannot be created. Only a new
// file or an existing plain file of this user with a single name is taken: a link, a
// FIFO, a device, a file with more than one name or of another owner is refused, not
// opened through, and left as it is.
std::FILE* openPrivateFile(const char* path);

}  // namespace tabload
