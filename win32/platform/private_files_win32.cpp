#include "text/private_files.hpp"

namespace tabload {

// Windows gives a new file the rights of its folder; the file is created as any other.
std::FILE* openPrivateFile(const char* path) { return std::fopen(path, "w+b"); }

}  // namespace tabload
